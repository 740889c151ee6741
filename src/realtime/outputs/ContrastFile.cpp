/*
 * Converts a run's contrasts to the text of a contrast file and back. formatContrastFile writes
 * titled sections in a fixed order and readBody consumes them in the same order, so a change to
 * one needs the matching change in the other. parseContrastFile runs readHeader and then readBody
 * over one shared reader, whose position and result carry through both, and the first failure ends
 * the parse. contrastFileWriteProblem is meant to be asked before writing, contrastFileFits once
 * the header has been read.
 */
#include "realtime/outputs/ContrastFile.h"

#include "realtime/outputs/OutputsText.h"

#include <climits>

namespace {

QByteArray rightAligned(int value, int width) {
    return QByteArray::number(value).rightJustified(width, ' ');
}

using ContrastReader = OutputFileWords<ContrastFileParse>;

bool readQuotedName(ContrastReader& reader, QString& out) {
    // Whatever keeps the cursor from returning Read is reported as EndsEarly.
    return reader.cursor.quoted(out, contrastNameMaxLength) == TextWords::Quoted::Read ||
           reader.fail(ContrastFileStatus::EndsEarly);
}

bool readIntegers(ContrastReader& reader, QVector<int>& out, qint64 n, int min = INT_MIN, int max = INT_MAX) {
    // Comes before the resize so that a huge count in a damaged file is turned down before memory
    // is allocated for it.
    if (!reader.expectWords(n))
        return false;
    out.resize(n);
    for (int& value : out) {
        if (!reader.integer(value))
            return false;
        if (value < min || value > max) {
            reader.result.entry = reader.cursor.lastWord();
            return reader.fail(ContrastFileStatus::InvalidEntry);
        }
    }
    return true;
}

bool readHeader(ContrastReader& reader, ContrastFileContent& content) {
    QString first;
    if (!reader.cursor.next(first) || first != QLatin1String("FileVersion:"))
        return reader.fail(ContrastFileStatus::NotContrastFile);
    if (!reader.integer(content.version))
        return false;
    if (content.version < 1)
        return reader.fail(ContrastFileStatus::NotContrastFile);
    if (content.version > 3)
        return reader.fail(ContrastFileStatus::NewerVersion);
    if (!reader.count(reader.result.nrOfContrasts) || !reader.count(content.NrOfValues))
        return false;
    // Replaces the default of 1, which would otherwise pass for a position read from the file.
    content.baselinePosInProtocol = -1;
    if (content.version == 3 &&
        (!reader.keyInt(content.baselineInContrasts) || !reader.keyInt(content.baselinePosInProtocol)))
        return false;
    reader.result.headerRead = true;
    return true;
}

bool readBody(ContrastReader& reader, ContrastFileContent& content) {
    const int c = reader.result.nrOfContrasts;
    const int v = content.NrOfValues;
    const bool sections = content.version == 3;
    // Only version 3 puts a title before its sections, and each skip below passes one; older
    // versions list the bare entries.
    if (sections && !reader.skip())
        return false;
    for (int i = 0; i < c; i++) {
        QString name;
        if (!readQuotedName(reader, name))
            return false;
        content.ContrastNames.append(name);
    }
    content.NrOfContrasts = c;
    // Versions 1 and 2 store no selection states, so their contrasts all start selected; version 3
    // overwrites this below.
    content.contrastSelected.fill(1, c);
    if (sections && !reader.skip())
        return false;
    QVector<int> weights;
    // The product is formed in 64 bits because two large counts could overflow an int before they
    // are checked.
    if (!readIntegers(reader, weights, static_cast<qint64>(c) * v))
        return false;
    content.contrastValues.resize(weights.size());
    // Version 3 lists the weights contrast by contrast, older versions value by value. With 2
    // contrasts and 3 values, contrast 1 takes words 3, 4 and 5 in version 3, but words 1, 3 and 5
    // in the older ones. In memory the order is by contrast for both.
    for (int i = 0; i < c; i++)
        for (int value = 0; value < v; value++)
            content.contrastValues[i * v + value] = sections ? weights[i * v + value] : weights[value * c + i];
    if (sections && (!reader.skip() || !readIntegers(reader, content.contrastSelected, c) || !reader.skip()))
        return false;
    // A channel beyond 0..255 is no colour, and written back in its four-character field it would
    // run into the channel before it.
    QVector<int> colors;
    if (!readIntegers(reader, colors, 3 * static_cast<qint64>(c), 0, 255))
        return false;
    content.contrastColorR.resize(c);
    content.contrastColorG.resize(c);
    content.contrastColorB.resize(c);
    // The file interleaves the channels, so contrast 1 takes words 3, 4 and 5 as its red, green
    // and blue.
    for (int i = 0; i < c; i++) {
        content.contrastColorR[i] = colors[3 * i];
        content.contrastColorG[i] = colors[3 * i + 1];
        content.contrastColorB[i] = colors[3 * i + 2];
    }
    return true;
}

} // namespace

QString contrastFileWriteProblem(const ContrastFileContent& content) {
    const int v = content.NrOfValues;
    for (int i = 0; i < content.NrOfContrasts; i++) {
        // A missing name counts as empty and a missing weight as 0, just as formatContrastFile
        // writes them.
        const QString name = content.ContrastNames.value(i);
        // A double quote inside the name would end it early when the file is read back.
        if (name.contains(QLatin1Char('"')) || name.size() > contrastNameMaxLength)
            return QStringLiteral("ERROR: The contrast name \"%1\" can not be stored in a contrast file (at most %2 "
                                  "characters, no double quotes)!")
                .arg(name)
                .arg(contrastNameMaxLength);
        for (int value = 0; value < v; value++) {
            const int weight = content.contrastValues.value(i * v + value);
            if (weight < contrastWeightMin || weight > contrastWeightMax)
                return QStringLiteral("ERROR: The weight %1 of contrast \"%2\" can not be stored in a contrast file "
                                      "(weights from %3 to %4)!")
                    .arg(weight)
                    .arg(name)
                    .arg(contrastWeightMin)
                    .arg(contrastWeightMax);
        }
    }
    return QString();
}

QByteArray formatContrastFile(const ContrastFileContent& content) {
    const int c = content.NrOfContrasts;
    const int v = content.NrOfValues;
    // Writes version 3 whatever content.version says, so contrasts read from an older file change
    // format here.
    QByteArray out = outputKeyLine("FileVersion:", 3);
    out += outputKeyLine("NrOfContrasts:", c);
    out += outputKeyLine("NrOfValues:", v);
    out += outputKeyLine("BaselineInContrasts:", content.baselineInContrasts);
    out += outputKeyLine("BaselinePosInProtocol:", content.baselinePosInProtocol);
    out += "\nContrastNames:\n";
    for (int i = 0; i < c; i++)
        out += '"' + content.ContrastNames.value(i).toLatin1() + "\"\n";
    out += "\nContrastVectors:\n";
    for (int i = 0; i < c; i++) {
        // Weights 1, 0 and -1 become "  1  0 -1"; the padding is all that separates them.
        for (int value = 0; value < v; value++)
            out += rightAligned(content.contrastValues.value(i * v + value), 3);
        out += '\n';
    }
    out += "\nInitialSelectionState:\n";
    for (int i = 0; i < c; i++)
        out += QByteArray::number(content.contrastSelected.value(i)) + '\n';
    out += "\nContrastColors:\n";
    // Four characters leave a blank before even a three-digit channel such as 255.
    for (int i = 0; i < c; i++)
        out += rightAligned(content.contrastColorR.value(i), 4) + rightAligned(content.contrastColorG.value(i), 4) +
               rightAligned(content.contrastColorB.value(i), 4) + '\n';
    return out;
}

ContrastFileParse parseContrastFile(const QString& text, ContrastFileContent& content) {
    ContrastFileParse result;
    ContrastReader reader(text, result);
    // Clears what an earlier parse left behind; readBody appends names and would otherwise add to
    // the old ones.
    content = ContrastFileContent();
    // The return value of readBody can be dropped because a failure is already recorded in result
    // through the reader.
    if (readHeader(reader, content))
        readBody(reader, content);
    return result;
}

bool contrastFileFits(const ContrastFileContent& content, int fallbackBaselinePos, int nrOfConditions, int nrOfValues) {
    const int baseline = content.version == 3 ? content.baselinePosInProtocol : fallbackBaselinePos;
    // With 4 values, a baseline position of 1 implies 4 conditions, while 0 or -1 implies 3. The
    // value count is compared as well, since the implied conditions alone could agree for two
    // different counts.
    const int impliedConditions = baseline > 0 ? content.NrOfValues : content.NrOfValues - 1;
    return impliedConditions == nrOfConditions && content.NrOfValues == nrOfValues;
}
