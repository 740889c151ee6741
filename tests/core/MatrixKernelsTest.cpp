/*
 * Feeds random inputs to matrix-matrix, matrix-vector and transpose routines and has numpy
 * recompute the results. Each case puts its input and output arrays into a LinalgReferenceFile
 * under a shared name and adds a check line saying how they relate; a single verify call then runs
 * the script over all the gathered text. Two smaller tests need no script: one compares the BLAS
 * product with the plain loops, the other compares dot products with sums worked out by hand.
 */
#include "core/MatrixKernels.h"
#include "core/LinalgReferenceFile.h"
#include "core/NumericArrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

// Draws from the caller's engine and advances it, so successive calls give different data and the
// order of calls decides which values a case gets.
template <typename T> std::vector<T> randomValues(std::mt19937& engine, int count) {
    std::uniform_real_distribution<T> uniform(-2.0, 2.0);
    std::vector<T> values(count);
    for (T& value : values)
        value = uniform(engine);
    return values;
}

// Outputs start as NaN: a product that reads its output instead of overwriting it shows.
template <typename T> std::vector<T> poisoned(int count) {
    return std::vector<T>(count, std::numeric_limits<T>::quiet_NaN());
}

// Reads row-major storage: with 5 columns, (2, 3) is element 13. The vector is captured by
// reference, so it must outlive the returned function; addArray calls it before returning.
template <typename T> std::function<double(int, int)> dense(const std::vector<T>& values, int cols) {
    return [&values, cols](int i, int j) { return values[i * cols + j]; };
}

// Keeps only the pointer, so the matrix must stay allocated until addArray has read it.
std::function<double(int, int)> rows(const float* const* m) {
    return [m](int i, int j) { return m[i][j]; };
}

QString transposeName(bool trans) {
    return trans ? "T" : "N";
}

// C (m x n) = op(A) op(B) through the CBLAS wrappers, every transpose combination, float and double.
template <typename T>
void addMatrixMatrixProducts(LinalgReferenceFile& reference, std::mt19937& engine, const char* prefix,
                             void (*product)(const T*, const T*, T*, int, int, int, bool, bool)) {
    // Three different sizes, so that a mixed-up dimension cannot go unnoticed as it could with
    // square matrices.
    const int m = 3;
    const int n = 5;
    const int k = 4;
    const bool doublePrecision = sizeof(T) == sizeof(double);
    for (const bool transA : {false, true}) {
        for (const bool transB : {false, true}) {
            // Shapes as stored, before op is applied: A is 3 x 4 plain and 4 x 3 when transposed,
            // B is 4 x 5 or 5 x 4, and C stays 3 x 5.
            const int aRows = transA ? k : m;
            const int aCols = transA ? m : k;
            const int bRows = transB ? n : k;
            const int bCols = transB ? k : n;
            const std::vector<T> a = randomValues<T>(engine, aRows * aCols);
            const std::vector<T> b = randomValues<T>(engine, bRows * bCols);
            std::vector<T> c = poisoned<T>(m * n);
            product(a.data(), b.data(), c.data(), m, n, k, transA, transB);
            const QString name = QString::fromLatin1(prefix) + transposeName(transA) + transposeName(transB);
            reference.addArray(name + ".A", aRows, aCols, dense(a, aCols), doublePrecision);
            reference.addArray(name + ".B", bRows, bCols, dense(b, bCols), doublePrecision);
            reference.addArray(name + ".C", m, n, dense(c, n), doublePrecision);
            // Float operands with only A transposed give "product sgemm_TN f 1 0". The two-string
            // arg call fills %1 and %2 together, leaving %3 and %4 for the flags.
            reference.addCheck(QStringLiteral("product %1 %2 %3 %4")
                                   .arg(name, doublePrecision ? "d" : "f")
                                   .arg(int(transA))
                                   .arg(int(transB)));
        }
    }
}

// y = op(A) x with A stored 3 x 5.
template <typename T>
void addMatrixVectorProducts(LinalgReferenceFile& reference, std::mt19937& engine, const char* prefix,
                             void (*product)(const T*, const T*, T*, int, int, bool)) {
    const int m = 3;
    const int n = 5;
    const bool doublePrecision = sizeof(T) == sizeof(double);
    for (const bool trans : {false, true}) {
        const std::vector<T> a = randomValues<T>(engine, m * n);
        // Here m and n describe A as stored, so the vector lengths swap with the flag: x has 5
        // elements and y 3 when plain, x has 3 and y 5 when transposed.
        const std::vector<T> x = randomValues<T>(engine, trans ? m : n);
        std::vector<T> y = poisoned<T>(trans ? n : m);
        product(a.data(), x.data(), y.data(), m, n, trans);
        const QString name = QString::fromLatin1(prefix) + transposeName(trans);
        reference.addArray(name + ".A", m, n, dense(a, n), doublePrecision);
        reference.addArray(name + ".B", int(x.size()), 1, dense(x, 1), doublePrecision);
        reference.addArray(name + ".C", int(y.size()), 1, dense(y, 1), doublePrecision);
        // The last flag is fixed at 0 because x is written as a one-column B that is not
        // transposed.
        reference.addCheck(QStringLiteral("product %1 %2 %3 0").arg(name, doublePrecision ? "d" : "f").arg(int(trans)));
    }
}

// The caller owns the result and must pass the same inclusive bounds, 0 to count - 1, to
// free_matrix.
float** randomMatrix(std::mt19937& engine, int rowCount, int colCount) {
    float** m = matrix(0, rowCount - 1, 0, colCount - 1);
    std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
    for (int i = 0; i < rowCount; i++)
        for (int j = 0; j < colCount; j++)
            m[i][j] = uniform(engine);
    return m;
}

TEST(MatrixProducts, MatchNumpy) {
    std::mt19937 engine(5);
    LinalgReferenceFile reference;
    addMatrixMatrixProducts<float>(reference, engine, "sgemm_", intel_matrix_matrix_mult_f);
    addMatrixMatrixProducts<double>(reference, engine, "dgemm_", intel_matrix_matrix_mult_d);
    addMatrixVectorProducts<float>(reference, engine, "sgemv_", intel_matrix_vector_mult_f);
    addMatrixVectorProducts<double>(reference, engine, "dgemv_", intel_matrix_vector_mult_d);

    // matMulBlas on matrices from matrix(0, ...), stored shapes as for the wrappers.
    const int m = 4;
    const int n = 2;
    const int k = 3;
    for (const bool transA : {false, true}) {
        for (const bool transB : {false, true}) {
            const int aRows = transA ? k : m;
            const int aCols = transA ? m : k;
            const int bRows = transB ? n : k;
            const int bCols = transB ? k : n;
            float** a = randomMatrix(engine, aRows, aCols);
            float** b = randomMatrix(engine, bRows, bCols);
            float** c = matrix(0, m - 1, 0, n - 1);
            // Filling m * n floats from c[0] relies on the rows lying back to back in one block.
            std::fill(c[0], c[0] + m * n, std::numeric_limits<float>::quiet_NaN());
            matMulBlas(a, b, c, m, n, k, transA, transB);
            const QString name = "matMulBlas_" + transposeName(transA) + transposeName(transB);
            reference.addArray(name + ".A", aRows, aCols, rows(a));
            reference.addArray(name + ".B", bRows, bCols, rows(b));
            reference.addArray(name + ".C", m, n, rows(c));
            reference.addCheck(QStringLiteral("product %1 f %2 %3").arg(name).arg(int(transA)).arg(int(transB)));
            // The arrays are already copied into the reference text, so they can be freed before
            // verify runs.
            free_matrix(c, 0, m - 1, 0, n - 1);
            free_matrix(b, 0, bRows - 1, 0, bCols - 1);
            free_matrix(a, 0, aRows - 1, 0, aCols - 1);
        }
    }

    // The plain loops.
    float** a = randomMatrix(engine, 3, 4);
    float** b = randomMatrix(engine, 4, 5);
    float** c = matrix(0, 2, 0, 4);
    // Sizes go in chain order here, 3 x 4 times 4 x 5, while matMulBlas takes the outer sizes
    // first and the shared one last.
    matMul(a, b, c, 3, 4, 5);
    reference.addArray("matMul.A", 3, 4, rows(a));
    reference.addArray("matMul.B", 4, 5, rows(b));
    reference.addArray("matMul.C", 3, 5, rows(c));
    reference.addCheck("product matMul f 0 0");

    const std::vector<float> x = randomValues<float>(engine, 4);
    std::vector<float> y = poisoned<float>(3);
    matVecMul(a, x.data(), y.data(), 3, 4);
    reference.addArray("matVecMul.A", 3, 4, rows(a));
    reference.addArray("matVecMul.B", 4, 1, dense(x, 1));
    reference.addArray("matVecMul.C", 3, 1, dense(y, 1));
    reference.addCheck("product matVecMul f 0 0");

    float** transposed = matrix(0, 4, 0, 3);
    // The sizes passed are those of the source, 4 x 5; the destination was allocated as 5 x 4.
    transposeMatrix(b, transposed, 4, 5);
    reference.addArray("transposeMatrix.S", 4, 5, rows(b));
    reference.addArray("transposeMatrix.T", 5, 4, rows(transposed));
    reference.addCheck("transpose transposeMatrix");

    // A failed assertion inside verify returns only from verify, so the frees below still run.
    reference.verify();
    free_matrix(transposed, 0, 4, 0, 3);
    free_matrix(c, 0, 2, 0, 4);
    free_matrix(b, 0, 3, 0, 4);
    free_matrix(a, 0, 2, 0, 3);
}

TEST(MatrixProducts, BlasAndLoopAgreeOnSmallMatrices) {
    std::mt19937 engine(9);
    float** a = randomMatrix(engine, 2, 3);
    float** b = randomMatrix(engine, 3, 2);
    float** blas = matrix(0, 1, 0, 1);
    float** loop = matrix(0, 1, 0, 1);
    matMulBlas(a, b, blas, 2, 2, 3, false, false);
    matMul(a, b, loop, 2, 3, 2);
    // The two routines may add terms in a different order, so rounding can differ. The tolerance
    // grows with the value, from 1e-5 at 0 to 4e-5 at 3.
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++)
            EXPECT_NEAR(blas[i][j], loop[i][j], 1e-5f * (1.0f + std::fabs(loop[i][j]))) << i << "," << j;
    free_matrix(loop, 0, 1, 0, 1);
    free_matrix(blas, 0, 1, 0, 1);
    free_matrix(b, 0, 2, 0, 1);
    free_matrix(a, 0, 1, 0, 2);
}

TEST(DotProduct, SumsPairwiseProducts) {
    struct Case {
        const char* name;
        std::vector<float> a;
        std::vector<float> b;
        float expected;
    };
    // 4 - 10 + 18 = 12 is exact in float, so plain equality works. The empty case passes a count
    // of 0, where data() may be null and the sum must still be 0.
    const std::vector<Case> cases = {
        {"empty", {}, {}, 0.0f},
        {"three terms", {1.0f, 2.0f, 3.0f}, {4.0f, -5.0f, 6.0f}, 12.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dotProduct(c.a.data(), c.b.data(), int(c.a.size())), c.expected) << c.name;
}

} // namespace
