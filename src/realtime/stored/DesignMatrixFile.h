#pragma once
// The design-matrix file (.rtc): named time courses (predictors), one value per volume, as text.
//
// Version 2 (written): "FileVersion:     2", "Type:            DesignMatrix", "NrOfPredictors:  P",
// "NrOfDataPoints:  N" (keys left-justified in 17 columns), an empty line, the P names each in
// double quotes separated by one blank, then one line per time point with its P values separated
// by one blank. Version 1 (read only): "NrOfRTCs:" P "NrOfValues:" N, then per time course a
// fourteen-token block head followed by its N values (stored column by column).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

enum class DesignValueForm {
    Short, // "%8.6f": at least 8 characters
    Wide,  // "%12.6f": right-aligned in 12 characters
};

// value(t, p) is predictor p at time point t. Lines end in LF.
QByteArray formatDesignMatrixFile(const QStringList& names, int nrOfDataPoints,
                                  const std::function<float(int timePoint, int predictor)>& value,
                                  DesignValueForm form);

enum class DesignWriteStatus { Ok, CannotOpen, WriteFailed };
// The target is replaced only once the whole content was written.
DesignWriteStatus writeDesignMatrixFile(const QString& path, const QByteArray& content);

struct DesignMatrixData {
    int fileVersion = 0;
    int nrOfPredictors = 0;
    int nrOfDataPoints = 0;
    QStringList names;         // empty for version 1
    std::vector<float> values; // N x P, row t = time point t
};

enum class DesignReadStatus {
    Ok,
    CannotOpen,
    UnexpectedFirstToken, // neither "FileVersion:" nor "NrOfRTCs:"
    UnsupportedVersion,   // a FileVersion other than 2
    NotDesignMatrix,      // a type other than "DesignMatrix"
    Incomplete,           // counts, names or values missing or not numbers
};

// The longest name kept; the rest of a longer name is dropped.
constexpr int designMaxNameLength = 256;

// Reads version 2 or 1 from the file's text (CR counts as white space).
DesignReadStatus parseDesignMatrixText(const QByteArray& text, DesignMatrixData& design);
DesignReadStatus readDesignMatrixFile(const QString& path, DesignMatrixData& design);
