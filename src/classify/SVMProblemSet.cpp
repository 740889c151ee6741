#include "classify/SVMProblemSet.h"

#include "classify/SvmModelFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

void DoubleMatrix::resize(int rows, int columns) {
    rows = rows > 0 ? rows : 0;
    columns = columns > 0 ? columns : 0;
    if (rows == nrOfRows && columns == nrOfColumns)
        return;
    nrOfRows = rows;
    nrOfColumns = columns;
    values.assign(static_cast<size_t>(rows) * static_cast<size_t>(columns), 0.0);
}

namespace {

std::function<void(const QString&)>& svmLogSink() {
    static std::function<void(const QString&)> sink;
    return sink;
}

void forwardSvmMessage(const char* text) {
    const QString message = QString::fromLocal8Bit(text);
    // A window's log takes the messages, on its own thread: those of a training on a worker
    // thread are handed over to the application's thread.
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        QMetaObject::invokeMethod(
            application,
            [message] {
                if (svmLogSink())
                    svmLogSink()(message);
            },
            Qt::QueuedConnection);
        return;
    }
    if (svmLogSink())
        svmLogSink()(message);
}

} // namespace

void setSvmLogSink(std::function<void(const QString&)> sink) {
    svmLogSink() = std::move(sink);
    svm_set_print_string_function(forwardSvmMessage);
}

SVMProblemSet::SVMProblemSet() {
    // LIBSVM prints to stdout until a print function is set; a GUI program shows none of it.
    svm_set_print_string_function(forwardSvmMessage);
    param.svm_type = C_SVC;
    param.kernel_type = LINEAR;
    param.degree = 3;
    param.gamma = 0;
    param.coef0 = 0;
    param.cache_size = 100;
    param.eps = 0.001;
    param.C = 1;
    param.nr_weight = 0;
    param.weight_label = nullptr;
    param.weight = nullptr;
    param.nu = 0.5;
    param.p = 0.1;
    param.shrinking = 1;
    param.probability = 0;
}

SVMProblemSet::~SVMProblemSet() {
    releaseModel();
    svm_destroy_param(&param);
}

void SVMProblemSet::releaseModel() {
    if (model)
        svm_free_and_destroy_model(&model);
    model = nullptr;
    nr_model_features = -1;
}

bool SVMProblemSet::setProblem(const DoubleMatrix& patterns, const DoubleVector& labels) {
    const int rows = patterns.rows();
    const int features = patterns.columns();
    if (labels.size() < rows)
        return false;
    const size_t stride = static_cast<size_t>(features) + 1;
    x_space.assign(static_cast<size_t>(rows) * stride, svm_node{-1, 0.0});
    labelStore.resize(static_cast<size_t>(rows));
    rowStore.resize(static_cast<size_t>(rows));
    for (int i = 0; i < rows; i++) {
        svm_node* row = x_space.data() + static_cast<size_t>(i) * stride;
        rowStore[static_cast<size_t>(i)] = row;
        labelStore[static_cast<size_t>(i)] = labels[i];
        for (int k = 0; k < features; k++)
            row[k] = svm_node{k + 1, patterns[i][k]};
        row[features].index = -1;
    }
    denseColumns = features;
    prob.l = rows;
    prob.y = labelStore.data();
    prob.x = rowStore.data();
    return true;
}

namespace {

// The dot products are formed for a few rows against a block of others at a time, over runs of
// features whose values (all rows, feature after feature) fit a small buffer.
constexpr int dotRowBlock = 2;
constexpr int dotColumnBlock = 8;
constexpr size_t dotRunDoubles = 4096;

// dots(i, j) = sum over k of x_i[k] x_j[k] for j >= i, every sum in feature order from 0 as
// LIBSVM's own dot product of two dense node rows forms it (a multiply, then an add), so that the
// kernel values, and with them the model, are LIBSVM's to the last bit; many pairs run side by side
// instead of one long chain at a time. rows: l rows of f dense nodes each.
void upperDotProducts(const svm_node* const* rows, int l, int f, const std::function<double&(int, int)>& dots) {
    const int padded = (l + dotColumnBlock - 1) / dotColumnBlock * dotColumnBlock;
    const int run = std::max(1, static_cast<int>(dotRunDoubles / static_cast<size_t>(padded)));
    std::vector<double> values(static_cast<size_t>(run) * static_cast<size_t>(padded), 0.0);
    for (int i = 0; i < l; i++)
        for (int j = i; j < l; j++)
            dots(i, j) = 0.0;
    for (int k0 = 0; k0 < f; k0 += run) {
        const int count = std::min(run, f - k0);
        for (int j = 0; j < l; j++)
            for (int k = 0; k < count; k++)
                values[static_cast<size_t>(k) * static_cast<size_t>(padded) + static_cast<size_t>(j)] =
                    rows[j][k0 + k].value;
        for (int i0 = 0; i0 < l; i0 += dotRowBlock) {
            const int rowCount = std::min(dotRowBlock, l - i0);
            for (int j0 = i0 / dotColumnBlock * dotColumnBlock; j0 < l; j0 += dotColumnBlock) {
                const int columnCount = std::min(dotColumnBlock, l - j0);
                double sums[dotRowBlock][dotColumnBlock] = {};
                for (int a = 0; a < rowCount; a++)
                    for (int b = std::max(0, i0 + a - j0); b < columnCount; b++)
                        sums[a][b] = dots(i0 + a, j0 + b);
                for (int k = 0; k < count; k++) {
                    const double* column = values.data() + static_cast<size_t>(k) * static_cast<size_t>(padded);
                    for (int a = 0; a < dotRowBlock; a++) {
                        const double value = column[i0 + a < padded ? i0 + a : 0];
                        for (int b = 0; b < dotColumnBlock; b++)
                            sums[a][b] += value * column[j0 + b];
                    }
                }
                for (int a = 0; a < rowCount; a++)
                    for (int b = std::max(0, i0 + a - j0); b < columnCount; b++)
                        dots(i0 + a, j0 + b) = sums[a][b];
            }
        }
    }
}

// LIBSVM's kernels over the dot products, in its own order of operations.
double kernelOfDot(const svm_parameter& param, double dot, double selfI, double selfJ) {
    switch (param.kernel_type) {
    case POLY: {
        // An integer power by repeated squaring from the lowest bit up.
        double base = param.gamma * dot + param.coef0, power = 1.0;
        for (int t = param.degree; t > 0; t /= 2) {
            if (t % 2 == 1)
                power *= base;
            base = base * base;
        }
        return power;
    }
    case RBF:
        return std::exp(-param.gamma * (selfI + selfJ - 2 * dot));
    case SIGMOID:
        return std::tanh(param.gamma * dot + param.coef0);
    default:
        return dot;
    }
}

} // namespace

bool SVMProblemSet::train(QString* error) {
    if (const char* refusal = svm_check_parameter(&prob, &param)) {
        if (error)
            *error = QString::fromLatin1(refusal);
        return false;
    }
    releaseModel();
    const bool dense =
        denseColumns >= 0 && prob.l > 0 && prob.x == rowStore.data() && prob.l == static_cast<int>(rowStore.size());
    const bool kernelOfDots = param.kernel_type == LINEAR || param.kernel_type == POLY || param.kernel_type == RBF ||
                              param.kernel_type == SIGMOID;
    model = dense && kernelOfDots ? trainOnKernelMatrix() : svm_train(&prob, &param);
    return model != nullptr;
}

svm_model* SVMProblemSet::trainOnKernelMatrix() {
    // LIBSVM evaluates kernels between rows in its sparse node form, pair by pair, comparing
    // indices at every feature; a dense problem's kernel values are formed here at once and
    // handed over as its precomputed kernel. The model is then given back the dense support
    // vectors and the kernel it was trained for: it is the model LIBSVM trains on the rows, and
    // it is saved and predicts as such.
    const int l = prob.l;
    const size_t stride = static_cast<size_t>(l) + 2;
    // Row i: its serial number (index 0), K(i, j) at index j + 1, the end node.
    std::vector<svm_node> kernelNodes(static_cast<size_t>(l) * stride);
    std::vector<svm_node*> kernelRows(static_cast<size_t>(l));
    for (int i = 0; i < l; i++) {
        svm_node* row = kernelNodes.data() + static_cast<size_t>(i) * stride;
        kernelRows[static_cast<size_t>(i)] = row;
        row[0] = svm_node{0, static_cast<double>(i + 1)};
        for (int j = 0; j < l; j++)
            row[j + 1].index = j + 1;
        row[l + 1] = svm_node{-1, 0.0};
    }
    const auto entry = [&](int i, int j) -> double& { return kernelRows[static_cast<size_t>(i)][j + 1].value; };
    upperDotProducts(prob.x, l, denseColumns, entry);
    std::vector<double> self(static_cast<size_t>(l));
    for (int i = 0; i < l; i++)
        self[static_cast<size_t>(i)] = entry(i, i);
    for (int i = 0; i < l; i++)
        for (int j = i; j < l; j++) {
            const double value =
                kernelOfDot(param, entry(i, j), self[static_cast<size_t>(i)], self[static_cast<size_t>(j)]);
            entry(i, j) = value;
            entry(j, i) = value;
        }
    svm_problem kernelProblem{l, prob.y, kernelRows.data()};
    svm_parameter kernelParam = param;
    kernelParam.kernel_type = PRECOMPUTED;
    svm_model* trained = svm_train(&kernelProblem, &kernelParam);
    if (!trained)
        return nullptr;
    trained->param.kernel_type = param.kernel_type;
    for (int i = 0; i < trained->l; i++)
        trained->SV[i] = prob.x[trained->sv_indices[i] - 1];
    return trained;
}

bool SVMProblemSet::saveModel(const QString& path) const {
    if (!model)
        return false;
    // LIBSVM writes straight into the file it opens; a temporary name keeps a model that is
    // already there whole until the new one is complete.
    const QString temporary = path + QStringLiteral(".saving");
    if (svm_save_model(QFile::encodeName(temporary).constData(), model) != 0) {
        QFile::remove(temporary);
        return false;
    }
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

bool SVMProblemSet::loadModel(const QString& path, QString* error) {
    releaseModel();
    const auto refuse = [&](const QString& fault) {
        if (error)
            *error = QStringLiteral("The model file \"%1\" can not be used: %2.").arg(path, fault);
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("it can not be opened for reading"));
    if (const QString fault = svmModelFault(file.readAll()); !fault.isEmpty())
        return refuse(fault);
    model = svm_load_model(QFile::encodeName(path).constData());
    if (!model)
        return refuse(QStringLiteral("LIBSVM could not read it"));
    int largest = -1;
    for (int i = 0; i < model->l; i++)
        for (const svm_node* node = model->SV[i]; node->index != -1; node++)
            largest = std::max(largest, node->index);
    nr_model_features = largest;
    return true;
}
