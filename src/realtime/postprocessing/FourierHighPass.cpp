/*
 * Removes slow drifts from each voxel's time course by least squares. The design matrix depends
 * only on the run length and the cycle count, so it and the pseudoinverse of its normal matrix are
 * computed once and reused for every voxel. Each time course is projected onto the design, turned
 * into coefficients, and replaced by its residual plus the constant's coefficient. The design can
 * also be written out as text.
 */
#include "realtime/postprocessing/FourierHighPass.h"

#include "core/MatrixKernels.h"
#include "core/NumericArrays.h"
#include "core/SvdLeastSquares.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

std::vector<float> fourierDesign(int nrOfVolumes, int cycles) {
    const int N = nrOfVolumes;
    const int M = 2 * cycles + 2;
    std::vector<float> design(static_cast<std::size_t>(N) * M);
    const double twoPi = 6.28318530718;
    for (int t = 0; t < N; ++t) {
        float* row = design.data() + static_cast<std::size_t>(t) * M;
        const double phase = static_cast<double>(t) / N;
        for (int k = 1; k <= cycles; ++k) {
            row[2 * (k - 1)] = static_cast<float>(std::sin(phase * k * twoPi));
            row[2 * (k - 1) + 1] = static_cast<float>(std::cos(phase * k * twoPi));
        }
        // Maps t = 0 .. N - 1 onto -1 .. 1, for example -1, -0.5, 0, 0.5, 1 for N = 5; N = 1 would
        // divide by zero.
        row[2 * cycles] = static_cast<float>(t * 2.0 / (N - 1) - 1.0);
        row[2 * cycles + 1] = 1.0f;
    }
    return design;
}

QByteArray fourierDesignText(const std::vector<float>& design, int nrOfVolumes, int cycles) {
    const int M = 2 * cycles + 2;
    QByteArray text;
    for (int t = 0; t < nrOfVolumes; ++t) {
        for (int column = 0; column < M; ++column) {
            char value[64];
            std::snprintf(value, sizeof value, "%8.6f ",
                          static_cast<double>(design[static_cast<std::size_t>(t) * M + column]));
            text += value;
        }
        text += '\n';
    }
    return text;
}

namespace {

// Limits first, then rounds halves upward, so 12.5 becomes 13. The ceiling of 32767 keeps a stored
// sample non-negative when it is read again as signed 16-bit.
unsigned short storedHighPassSample(float value) {
    const float limited = value > 32767.0f ? 32767.0f : (value < 0.0f ? 0.0f : value);
    return static_cast<unsigned short>(std::floor(limited + 0.5f));
}

} // namespace

void fourierHighPassFilter(unsigned short* const* volumes, int nrOfVolumes, qint64 voxelsPerVolume, int cycles) {
    const int N = nrOfVolumes;
    const int M = 2 * cycles + 2;
    const std::vector<float> design = fourierDesign(N, cycles);
    float** X = matrix(0, N - 1, 0, M - 1);
    float** Xt = matrix(0, M - 1, 0, N - 1);
    float** XtX = matrix(0, M - 1, 0, M - 1);
    float** P = matrix(0, M - 1, 0, M - 1);
    for (int t = 0; t < N; ++t)
        for (int column = 0; column < M; ++column)
            X[t][column] = Xt[column][t] = design[static_cast<std::size_t>(t) * M + column];
    matMulBlas(X, X, XtX, M, M, N, true, false);
    pseudoInverse(XtX, P, M);

    std::vector<float> y(N), Xty(M), b(M);
    for (qint64 voxel = 0; voxel < voxelsPerVolume; ++voxel) {
        bool constant = true;
        for (int t = 0; t < N; ++t) {
            y[t] = static_cast<float>(static_cast<int16_t>(volumes[t][voxel]));
            constant = constant && y[t] == y[0];
        }
        if (constant) {
            for (int t = 0; t < N; ++t)
                volumes[t][voxel] = 0;
            continue;
        }
        matVecMul(Xt, y.data(), Xty.data(), M, N);
        matVecMul(P, Xty.data(), b.data(), M, M);
        // The constant is the design's last column. The other columns sum to about zero over the
        // run while cycles < N, so its coefficient is the voxel's mean. With 0 cycles, 10, 20, 30
        // gives trend 10 and constant 20, and all three samples become 20.
        const float mean = b[M - 1];
        for (int t = 0; t < N; ++t) {
            float fitted = 0.0f;
            for (int column = 0; column < M; ++column)
                fitted += X[t][column] * b[column];
            volumes[t][voxel] = storedHighPassSample(y[t] - fitted + mean);
        }
    }
    free_matrix(P, 0, M - 1, 0, M - 1);
    free_matrix(XtX, 0, M - 1, 0, M - 1);
    free_matrix(Xt, 0, M - 1, 0, N - 1);
    free_matrix(X, 0, N - 1, 0, M - 1);
}
