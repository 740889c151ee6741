#pragma once
// The one record through which every classifier talks to LIBSVM: its parameters, the training
// problem with the node storage the problem points into, and the trained or loaded model with the
// number of features that model expects. LIBSVM's printing goes to the log sink, never to stdout.

#include <QString>

#include <functional>
#include <vector>

#include <svm.h>

// Rows x columns of doubles in one contiguous block; one exemplar per row, one feature per column.
class DoubleMatrix {
public:
    DoubleMatrix() = default;
    DoubleMatrix(int rows, int columns) { resize(rows, columns); }
    // Reallocates only when a dimension differs; the old contents are not kept either way.
    void resize(int rows, int columns);
    int rows() const { return nrOfRows; }
    int columns() const { return nrOfColumns; }
    double* operator[](int row) { return values.data() + static_cast<size_t>(row) * static_cast<size_t>(nrOfColumns); }
    const double* operator[](int row) const {
        return values.data() + static_cast<size_t>(row) * static_cast<size_t>(nrOfColumns);
    }

private:
    int nrOfRows = 0;
    int nrOfColumns = 0;
    std::vector<double> values;
};

// Class labels, one per row of a pattern matrix.
class DoubleVector {
public:
    DoubleVector() = default;
    explicit DoubleVector(int size) { resize(size); }
    // A size of 0 or less leaves no values.
    void resize(int size) { values.assign(static_cast<size_t>(size > 0 ? size : 0), 0.0); }
    int size() const { return static_cast<int>(values.size()); }
    double& operator[](int i) { return values[static_cast<size_t>(i)]; }
    double operator[](int i) const { return values[static_cast<size_t>(i)]; }

private:
    std::vector<double> values;
};

// Where LIBSVM's messages go (a window's log); without a sink they are dropped. Process-wide,
// because LIBSVM keeps one print function.
void setSvmLogSink(std::function<void(const QString&)> sink);

class SVMProblemSet {
public:
    SVMProblemSet();
    ~SVMProblemSet();
    SVMProblemSet(const SVMProblemSet&) = delete;
    SVMProblemSet& operator=(const SVMProblemSet&) = delete;

    // Fills the problem densely: row i gets the nodes 1..F with the row's values, zeros included,
    // and the end node -1. False, with nothing filled, when there are fewer labels than rows.
    bool setProblem(const DoubleMatrix& patterns, const DoubleVector& labels);
    // Trains on the problem with param and keeps the model; LIBSVM's complaint about the
    // parameters in error when it refuses them.
    bool train(QString* error = nullptr);
    // Writes the model in LIBSVM's text format; an existing file is replaced only by a complete one.
    bool saveModel(const QString& path) const;
    // Replaces the model by the file's and sets nr_model_features. False, with no model,
    // nr_model_features -1 and the message naming the file and its fault, when the file is not a
    // whole classifier model (checked before LIBSVM reads it) or LIBSVM cannot read it.
    bool loadModel(const QString& path, QString* error = nullptr);

    svm_parameter param{};
    svm_problem prob{};
    svm_model* model = nullptr;
    std::vector<svm_node> x_space;
    int nr_model_features = -1;

private:
    void releaseModel();

    std::vector<double> labelStore;
    std::vector<svm_node*> rowStore;
};
