/*
 * Wraps LIBSVM's C structures in objects that own their memory, and routes its printed messages to
 * one process-wide sink. A training run goes through setProblem, any changes to param, train and
 * then saveModel, while loadModel takes the place of the first three. The problem and a trained
 * model hold raw pointers into the node storage, so that storage has to stay unchanged for as long
 * as either is used.
 */
#include "classify/SVMProblemSet.h"

#include "classify/SvmModelFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <utility>

// Negative sizes count as 0 before the comparison. An unchanged shape returns with the old values
// still in place, so a caller has to write every cell; a changed shape starts from zeros.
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

// The static inside the function exists from its first use, so a sink can be set however early the
// program does so.
std::function<void(const QString&)>& svmLogSink() {
    static std::function<void(const QString&)> sink;
    return sink;
}

void forwardSvmMessage(const char* text) {
    const QString message = QString::fromLocal8Bit(text);
    // A window's log takes the messages, on its own thread: those of a training on a worker
    // thread are handed over to the application's thread.
    QCoreApplication* application = QCoreApplication::instance();
    // The lambda holds its own QString because LIBSVM's text buffer need not outlive this call. It
    // looks the sink up when it runs, so a sink replaced in the meantime is respected.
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

// The linear kernel ignores degree, gamma and coef0, and C_SVC ignores nu and p; they still get
// values for callers that switch the type.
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

// The model goes first, while the nodes it may point into still exist. svm_destroy_param calls
// free on the weight arrays, so whoever sets them must allocate them with malloc.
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

// Overwrites the nodes that a model from train points into, so such a model must be trained or
// loaded anew before it is used again.
bool SVMProblemSet::setProblem(const DoubleMatrix& patterns, const DoubleVector& labels) {
    const int rows = patterns.rows();
    const int features = patterns.columns();
    if (labels.size() < rows)
        return false;
    // One extra node per row holds the end mark: 2 rows of 3 features take 8 nodes, and row 1
    // starts at node 4. All nodes are allocated before row pointers are taken, since growing the
    // vector later would leave those pointers dangling.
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
    prob.l = rows;
    prob.y = labelStore.data();
    prob.x = rowStore.data();
    return true;
}

// svm_train does not check its parameters itself, so the check comes first; a refusal keeps the
// previous model. After training nr_model_features stays -1, as loadModel alone sets it.
bool SVMProblemSet::train(QString* error) {
    if (const char* refusal = svm_check_parameter(&prob, &param)) {
        if (error)
            *error = QString::fromLatin1(refusal);
        return false;
    }
    releaseModel();
    model = svm_train(&prob, &param);
    return model != nullptr;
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
    // Both names lie in the same folder, so on POSIX systems the rename replaces the old file in
    // one step. QFile::rename would refuse an existing target.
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
    // The highest node index among the support vectors serves as the feature count: vectors ending
    // at 12 and 15 give 15. Without nodes it stays -1.
    int largest = -1;
    for (int i = 0; i < model->l; i++)
        for (const svm_node* node = model->SV[i]; node->index != -1; node++)
            largest = std::max(largest, node->index);
    nr_model_features = largest;
    return true;
}
