// The run settings reader (also for multi-run files) and the master file reader over any text, as
// the state timer's check reads a settings file that someone is editing.

#include "FuzzSupport.h"
#include "settings/MasterFile.h"
#include "settings/RunSettingsReader.h"
#include "settings/SettingsText.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    startFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString words = stripSettingsComments(decodeSettingsBytes(inputBytes(data, size)));

    // Preparation mode is left out: it creates the target folder that the text names.
    RunSettings settings;
    const RunSettingsReadResult result =
        readRunSettingsWords(words, scratchPath(QStringLiteral("run.ksr")), SettingsReadMode::Check, false, settings);
    if (result.status == SettingsReadStatus::Complete)
        projectPathFromSettingsWords(result.words);

    MasterSettings master;
    QString problem;
    parseMasterFile(words, scratchPath(QString::fromLatin1(masterFileName)), master, problem);
    return 0;
}
