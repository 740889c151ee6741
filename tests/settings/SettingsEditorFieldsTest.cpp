/*
 * Checks the conversions between RunSettings and what a settings editor shows or accepts. List
 * entries are looked up by name and turned back into the name to store, and a protocol path is put
 * into one of three fields and read back from there. The functions that check typed input return
 * an empty string when it is accepted and the full error text otherwise. New-file defaults are
 * applied to settings already in use, so the tests also look at what must survive.
 */
#include "settings/SettingsEditorFields.h"

#include <gtest/gtest.h>

// The text of an entry and the name it stands for can differ: entry 1 shows GE_EXCITE but is found
// by, and writes back, GE_X_DICOM. Looking up GE_EXCITE therefore gives -1. Indexes are positions
// in this list, so the order of the entries matters.
TEST(SettingsEditorFields, DataTypeEntriesAndTheNamesTheyStandFor) {
    EXPECT_EQ(editorDataTypeItems(),
              (QStringList{"GE_HDXT_DICOM", "GE_EXCITE", "GE_I", "PHILIPS_REC", "PHILIPS_ANALYZE_DRIN", "ANALYZE_NW",
                           "DICOM", "SIEMENS_IMA", "SIEMENS_DICOM_MOSAIC", "2DSEQ_MPI"}));
    const struct {
        const char* dataType;
        int index;
        const char* writtenBack; // nullptr: the editor has no entry
    } cases[] = {
        {"GE_X_DICOM", 1, "GE_X_DICOM"}, {"ge_x_dicom", 1, "GE_X_DICOM"},       {"dicom", 6, "DICOM"},
        {"2dseq_mpi", 9, "2DSEQ_MPI"},   {"GE_HDXT_DICOM", 0, "GE_HDXT_DICOM"}, {"GE_EXCITE", -1, nullptr},
        {"GE_STANFORD", -1, nullptr},    {"SIEMENSIMA", -1, nullptr},           {"", -1, nullptr},
    };
    for (const auto& c : cases) {
        const int index = editorDataTypeIndex(c.dataType);
        EXPECT_EQ(index, c.index) << c.dataType;
        // Case is ignored on the way in and the fixed spelling comes out: "ge_x_dicom" gives 1,
        // and 1 gives "GE_X_DICOM". The name function must also cope with -1, for which it returns
        // an empty name.
        EXPECT_EQ(editorDataTypeName(index), c.writtenBack ? QString(c.writtenBack) : QString()) << c.dataType;
    }
}

// This list has its own numbering: DICOM is entry 0 here but entry 6 among the data types, so an
// index from one list must not be used with the other.
TEST(SettingsEditorFields, InplaneTypeEntries) {
    const QStringList items = editorInplaneTypeItems();
    EXPECT_EQ(items, (QStringList{"DICOM", "GE_EXCITE_DICOM", "GE_I", "GE_MR", "PHILIPS_ANALYZE_DRIN", "ANALYZE_NW",
                                  "SIEMENS_IMA"}));
    EXPECT_EQ(editorInplaneTypeIndex("ge_mr"), 3);
    // The whole name has to match: the entry is GE_EXCITE_DICOM, and its first part is not enough.
    // PHILIPS_REC is a data type entry without a counterpart here.
    EXPECT_EQ(editorInplaneTypeIndex("GE_EXCITE"), -1);
    EXPECT_EQ(editorInplaneTypeIndex("PHILIPS_REC"), -1);
}

// The suffix picks the field, in any case of letters: .tdat, .rtp, and the stimulation protocol
// for everything else. A dot in a folder name is not a suffix, so "/p.d/run" counts as having
// none.
TEST(SettingsEditorFields, ProtocolSourceFollowsTheSuffix) {
    const struct {
        const char* path;
        const char* tdat;
        const char* realTime;
        const char* stimulation;
        const char* label;
    } cases[] = {
        {"/p/run.TdAt", "/p/run.TdAt", "", "", "TDATFile:"},
        {"/p/run.rtp", "", "/p/run.rtp", "", "RealTimeProtocol:"},
        {"/p/run.prt", "", "", "/p/run.prt", "StimulationProtocol:"},
        {"/p.d/run", "", "", "/p.d/run", "StimulationProtocol:"},
        {"", "", "", "", "StimulationProtocol:"},
    };
    for (const auto& c : cases) {
        RunSettings s;
        // Left-over paths in the two fields that outrank the stimulation protocol. If
        // setProtocolSource did not clear them, the editor would go on showing an old file in
        // place of the new one.
        s.TDatFile = "old.tdat";
        s.RealTimeProtocol = "old.rtp";
        setProtocolSource(s, c.path);
        EXPECT_EQ(s.TDatFile, c.tdat) << c.path;
        EXPECT_EQ(s.RealTimeProtocol, c.realTime) << c.path;
        EXPECT_EQ(s.StimulationProtocol, c.stimulation) << c.path;
        // Reading back must give the path that was set, whichever field holds it. The label is
        // text for display: it says "TDATFile:", while the key in the file is spelled "TDatFile:".
        const ShownProtocolSource shown = shownProtocolSource(s);
        EXPECT_EQ(shown.label, c.label) << c.path;
        EXPECT_EQ(shown.path, c.path) << c.path;
    }
}

TEST(SettingsEditorFields, NamesPrefixesAndNumbers) {
    // The suffix is added unless the name already ends in it, in any case of letters. Another
    // suffix is kept and not replaced, so run.txt becomes run.txt.ksr.
    const std::pair<const char*, const char*> names[] = {{"/s/run-3", "/s/run-3.ksr"},
                                                         {"/s/run.KSR", "/s/run.KSR"},
                                                         {"/s/run.txt", "/s/run.txt.ksr"},
                                                         {"/s.d/run", "/s.d/run.ksr"}};
    for (const auto& [name, completed] : names)
        EXPECT_EQ(completedSettingsFileName(name), completed) << name;

    EXPECT_EQ(slicePrefixOfProjectName("run1.fmr"), "run1-");
    EXPECT_EQ(slicePrefixOfProjectName("run1"), "run1-");
    // One suffix is cut before the dash is added, so the earlier dot in "a.b.fmr" stays.
    EXPECT_EQ(slicePrefixOfProjectName("a.b.fmr"), "a.b-");

    // At most six significant digits are shown, without trailing zeros, and very small or large
    // values switch to an exponent: 1234567 becomes 1.23457e+06. Such a text no longer gives back
    // the exact value.
    const std::pair<float, const char*> thicknesses[] = {
        {3.5f, "3.5"}, {4.0f, "4"}, {0.00001f, "1e-05"}, {1234567.0f, "1.23457e+06"}, {0.125f, "0.125"}};
    for (const auto& [value, text] : thicknesses)
        EXPECT_EQ(thicknessFieldText(value), text) << text;
}

TEST(SettingsEditorFields, TypedNumbersAreCheckedAgainstTheirRange) {
    // Whole numbers and an allowed minimum are the defaults of a range. The first false below
    // permits fractions and the second excludes the minimum, which also changes the wording from
    // "from 0 to" to "above 0 and at most".
    const EditorRange volumes{1, 100000};
    const EditorRange threshold{0, 99.99, false};
    const EditorRange thickness{0, 1000, false, false};
    const struct {
        const char* name;
        EditorRange range;
        const char* typed;
        const char* problem; // "" when the value is taken
    } cases[] = {
        {"lowest", volumes, "1", ""},
        {"highest", volumes, "100000", ""},
        {"blanks around", volumes, " 12 ", ""},
        {"below", volumes, "0", "ERROR: \"NrOfVolumes\" must be a whole number from 1 to 100000, not \"0\"."},
        {"above", volumes, "100001", "ERROR: \"NrOfVolumes\" must be a whole number from 1 to 100000, not \"100001\"."},
        {"letters", volumes, "abc", "ERROR: \"NrOfVolumes\" must be a whole number from 1 to 100000, not \"abc\"."},
        {"fraction in a whole field", volumes, "2.5",
         "ERROR: \"NrOfVolumes\" must be a whole number from 1 to 100000, not \"2.5\"."},
        {"empty", volumes, "  ", "ERROR: \"NrOfVolumes\" is empty: enter a whole number from 1 to 100000."},
        {"fraction", threshold, "99.99", ""},
        {"fraction above", threshold, "99.991",
         "ERROR: \"NrOfVolumes\" must be a number from 0 to 99.99, not \"99.991\"."},
        {"decimal comma", threshold, "3,5", "ERROR: \"NrOfVolumes\" must be a number from 0 to 99.99, not \"3,5\"."},
        {"not a finite number", threshold, "inf",
         "ERROR: \"NrOfVolumes\" must be a number from 0 to 99.99, not \"inf\"."},
        {"minimum itself", threshold, "0", ""},
        {"excluded minimum", thickness, "0",
         "ERROR: \"NrOfVolumes\" must be a number above 0 and at most 1000, not \"0\"."},
        {"just above the excluded minimum", thickness, "0.01", ""},
    };
    // The field name is merely put into the message, so one name serves for all ranges. Blanks
    // around the input are ignored: " 12 " is accepted, and two blanks count as empty and get a
    // message of their own.
    for (const auto& c : cases)
        EXPECT_EQ(editorNumberProblem("NrOfVolumes", c.typed, c.range), c.problem) << c.name;
    EXPECT_EQ(editorEmptyFieldProblem("WatchFolder"), "ERROR: \"WatchFolder\" must not be empty.");
}

// What counts is the part after the last slash, since the run's files are named after it.
// "/data/s1/" leaves nothing there and is treated as empty, while "/data/.run1" is refused because
// of ".run1".
TEST(SettingsEditorFields, AProjectNameMustLeaveTheRunsFilesVisible) {
    const QString empty = "ERROR: \"ProjectName\" is empty: the run's files would be named \".fmr\", \".stc\", "
                          "\".glm\" and so on, and a folder listing hides such names. Give the run a project name.";
    const struct {
        const char* name;
        // Three meanings: an empty string for an accepted name, nullptr for the message about an
        // empty name, and otherwise the name quoted in the message about the dot.
        const char* problem;
    } cases[] = {
        {"run1", ""},     {"run1.fmr", ""},       {"/data/s1/run1", ""}, {"", nullptr},
        {"   ", nullptr}, {"/data/s1/", nullptr}, {".fmr", ".fmr"},      {"/data/.run1", ".run1"},
    };
    for (const auto& c : cases) {
        // The null test has to come first, because the next condition reads the first character.
        const QString expected =
            !c.problem ? empty
            : *c.problem == 0
                ? QString()
                : QStringLiteral("ERROR: \"ProjectName\" \"%1\" begins with a dot: the run's files would begin with "
                                 "it too, and a folder listing hides such names. Give the run a name that begins with "
                                 "another character.")
                      .arg(c.problem);
        EXPECT_EQ(projectNameProblem(c.name), expected) << c.name;
    }
}

TEST(SettingsEditorFields, NewFileDefaultsKeepTheOtherSettings) {
    const struct {
        const char* name;
        const char* tdat;
        const char* realTime;
        const char* newTDat;
        const char* newStimulation;
        const char* newRealTime;
    } cases[] = {
        {"TDAT file", "run.tdat", "", "untitled.tdat", "", ""},
        {"PRT file", "", "", "", "untitled.prt", ""},
        {"real-time protocol stays", "", "live.rtp", "", "untitled.prt", "live.rtp"},
    };
    for (const auto& c : cases) {
        RunSettings s;
        // The values set here differ from the defaults expected below, so a field that was not
        // reset is noticed.
        s.title = "old";
        s.multiRun = true;
        s.dataByteOrder = 2;
        s.FileVersion = 4;
        s.TDatFile = c.tdat;
        // Set in every case, so the TDAT case also shows that this field is emptied when the new
        // file uses a TDAT file.
        s.StimulationProtocol = "run.prt";
        s.RealTimeProtocol = c.realTime;
        s.NrOfSlices = 33;
        s.DicomFirstVolumeNr = 9;
        s.firstImageNr = 5;
        applyNewSettingsFileDefaults(s, "/settings/");
        EXPECT_EQ(s.FileVersion, 1) << c.name;
        EXPECT_FALSE(s.multiRun) << c.name;
        EXPECT_EQ(s.title, "untitled") << c.name;
        EXPECT_EQ(s.ProjectName, "untitled") << c.name;
        EXPECT_EQ(s.SlicePrefix, "untitled-") << c.name;
        EXPECT_EQ(s.dataByteOrder, 1) << c.name;
        EXPECT_EQ(s.WatchFolder, "/settings/") << c.name;
        EXPECT_EQ(s.TargetFolder, "/settings/") << c.name;
        EXPECT_EQ(s.FeedbackTargetFolder, "/settings/") << c.name;
        EXPECT_EQ(s.DicomFirstVolumeNr, 1) << c.name;
        EXPECT_EQ(s.firstImageNr, 1) << c.name;
        EXPECT_EQ(s.TDatFile, c.newTDat) << c.name;
        EXPECT_EQ(s.StimulationProtocol, c.newStimulation) << c.name;
        // A real-time protocol is kept beside the new untitled.prt. It outranks the stimulation
        // protocol when the file is written, so the run stays on live.rtp.
        EXPECT_EQ(s.RealTimeProtocol, c.newRealTime) << c.name;
        // Stands for the settings that are not part of the defaults and carry over from the run
        // edited before.
        EXPECT_EQ(s.NrOfSlices, 33) << c.name;
    }
}
