#pragma once
// A linear two-class LIBSVM model for the classification tests, trained on two clouds of patterns
// (labels +1 and -1 in turn) that differ in the first feature only.

#include "classify/SVMProblemSet.h"

#include <QString>

#include <random>

// The model file at path; the empty string when training or writing fails.
inline QString writeTwoClassModel(const QString& path, int features) {
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 1.0);
    DoubleMatrix patterns(30, features);
    DoubleVector labels(30);
    for (int i = 0; i < 30; i++) {
        labels[i] = i % 2 == 0 ? 1 : -1;
        for (int k = 0; k < features; k++)
            patterns[i][k] = noise(random) + (k == 0 ? 2.0 * labels[i] : 0.0);
    }
    SVMProblemSet set;
    if (!set.setProblem(patterns, labels) || !set.train() || !set.saveModel(path))
        return QString();
    return path;
}
