#pragma once
// The check of a LIBSVM model file before LIBSVM reads it. LIBSVM trusts its files: it allocates
// what the header announces, reads the vector lines without counting them, and predicts with
// whatever per-class tables it found, so a damaged file crashes the program or reads past its
// arrays. A file that passes this check has every key LIBSVM needs in the order it needs them,
// counts that agree with each other and with the vector lines, finite numbers, and a classifier
// (C-SVC or nu-SVC) over a kernel of the patterns' own values.

#include <QByteArray>
#include <QString>
#include <QStringList>

// What is wrong with the file's bytes, for the user ("line 7: ..."); empty when LIBSVM may read it.
QString svmModelFault(const QByteArray& bytes);

// The class names a model file's name carries when the training named it ("Model_" + ROI name +
// "_" + the class names joined by "-" + "_" + the per-class counts + ".svm"), in label order;
// empty when the name does not hold classes names of that many classes.
QStringList classNamesOfModelFile(const QString& path, int classes);

// The model file is the one the training wrote from this pattern file (its name and folder follow
// from the pattern file's): predicting those patterns measures the training accuracy, no test.
bool modelTrainedOnPatternFile(const QString& modelPath, const QString& mvpPath);
