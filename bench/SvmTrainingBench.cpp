// SVM training on dense patterns of 40 to 120 trials and 200 to 5000 voxels, one thread, beside
// scikit-learn's SVC (LIBSVM on dense arrays) on the same patterns in the same run, with the
// program's settings (linear kernel, C 1). Each round times, in turn, the training as the program
// runs it (SVMProblemSet::train), LIBSVM on the same rows in its sparse node form (how the
// training ran before), and the Python peer (scripts/bench_svm_sklearn.py, a few fits after one to
// warm up). Counters: medians over the rounds; same_model is 1 when the program's model is the
// node form's to the bit; sklearn_total_sv and sklearn_rho_diff compare the peer's model.

#include "classify/SVMProblemSet.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int benchRounds = 5;
constexpr int peerFitsPerRound = 3;

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Two classes of trials (labels +1 and -1 in turn) whose means differ by 0.3 on every tenth voxel.
void benchPatterns(int trials, int voxels, DoubleMatrix& patterns, DoubleVector& labels) {
    std::mt19937 random(static_cast<unsigned>(trials * 10007 + voxels));
    std::normal_distribution<double> noise(0.0, 1.0);
    patterns.resize(trials, voxels);
    labels.resize(trials);
    for (int i = 0; i < trials; i++) {
        labels[i] = i % 2 == 0 ? 1 : -1;
        for (int k = 0; k < voxels; k++)
            patterns[i][k] = noise(random) + (k % 10 == 0 ? 0.15 * labels[i] : 0.0);
    }
}

bool sameModel(const svm_model& a, const svm_model& b, int features) {
    if (a.l != b.l || a.nr_class != b.nr_class || a.rho[0] != b.rho[0])
        return false;
    for (int i = 0; i < a.l; i++) {
        if (a.sv_coef[0][i] != b.sv_coef[0][i])
            return false;
        for (int k = 0; k < features; k++)
            if (a.SV[i][k].index != b.SV[i][k].index || a.SV[i][k].value != b.SV[i][k].value)
                return false;
    }
    return true;
}

struct PeerResult {
    double medianMs = -1;
    int totalSv = -1;
    double rho = 0;
};

// The Python peer on the patterns written to path; -1 ms when it could not run.
PeerResult runPeer(const QString& path, int trials, int voxels) {
    const std::string command = "/usr/bin/python3 " + std::string(KESTRION_SOURCE_DIR) +
                                "/scripts/bench_svm_sklearn.py '" + path.toStdString() + "' " + std::to_string(trials) +
                                ' ' + std::to_string(voxels) + ' ' + std::to_string(peerFitsPerRound);
    PeerResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char line[256] = {};
    if (std::fgets(line, sizeof line, pipe))
        std::sscanf(line, "median_ms %lf total_sv %d rho %lf", &result.medianMs, &result.totalSv, &result.rho);
    if (pclose(pipe) != 0)
        result.medianMs = -1;
    return result;
}

void BM_SvmTraining(benchmark::State& state) {
    const int trials = static_cast<int>(state.range(0));
    const int voxels = static_cast<int>(state.range(1));
    DoubleMatrix patterns;
    DoubleVector labels;
    benchPatterns(trials, voxels, patterns, labels);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("patterns.f64"));
    {
        QByteArray bytes;
        for (int i = 0; i < trials; i++) {
            bytes.append(reinterpret_cast<const char*>(&labels[i]), sizeof(double));
            bytes.append(reinterpret_cast<const char*>(patterns[i]), static_cast<qsizetype>(voxels * sizeof(double)));
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot write the patterns for the peer");
            return;
        }
    }
    setSvmLogSink(nullptr);
    std::vector<double> ours, nodes, peer;
    bool same = true;
    PeerResult last;
    const auto elapsedMs = [](auto start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        for (int round = 0; round < benchRounds; round++) {
            SVMProblemSet set;
            set.setProblem(patterns, labels);
            auto start = std::chrono::steady_clock::now();
            set.train();
            ours.push_back(elapsedMs(start));

            SVMProblemSet nodeForm;
            nodeForm.setProblem(patterns, labels);
            start = std::chrono::steady_clock::now();
            nodeForm.model = svm_train(&nodeForm.prob, &nodeForm.param);
            nodes.push_back(elapsedMs(start));
            same = same && set.model && nodeForm.model && sameModel(*set.model, *nodeForm.model, voxels);

            last = runPeer(path, trials, voxels);
            if (last.medianMs >= 0)
                peer.push_back(last.medianMs);
        }
    }
    state.counters["ours_ms"] = medianOf(ours);
    state.counters["sparse_nodes_ms"] = medianOf(nodes);
    state.counters["same_model"] = same ? 1 : 0;
    if (peer.empty()) {
        state.counters["sklearn_ms"] = -1;
        return;
    }
    state.counters["sklearn_ms"] = medianOf(peer);
    state.counters["ours_x_sklearn"] = medianOf(ours) / medianOf(peer);
    state.counters["sparse_nodes_x_sklearn"] = medianOf(nodes) / medianOf(peer);
    SVMProblemSet reference;
    reference.setProblem(patterns, labels);
    reference.train();
    state.counters["total_sv"] = reference.model ? reference.model->l : -1;
    state.counters["sklearn_total_sv"] = last.totalSv;
    state.counters["sklearn_rho_diff"] = reference.model ? std::abs(reference.model->rho[0] - last.rho) : -1;
}
BENCHMARK(BM_SvmTraining)
    ->Args({40, 200})
    ->Args({40, 5000})
    ->Args({80, 1000})
    ->Args({120, 200})
    ->Args({120, 5000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
