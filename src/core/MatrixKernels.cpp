/*
 * Multiplies and transposes matrices, either with plain loops over row pointers or by passing
 * dense arrays to CBLAS. No function allocates or checks sizes, so the caller provides outputs of
 * the right shape.
 */
#include "core/MatrixKernels.h"

#include <cblas.h>

// C must not share storage with A or B, because its entries are written while later sums still
// read the inputs.
void matMul(const float* const* A, const float* const* B, float** C, int rows, int inner, int cols) {
    for (int i = 0; i < rows; i++) {
        for (int j = 0; j < cols; j++) {
            float sum = 0.0f;
            for (int k = 0; k < inner; k++)
                sum += A[i][k] * B[k][j];
            C[i][j] = sum;
        }
    }
}

// y must not overlap x, which is read again for each row.
void matVecMul(const float* const* A, const float* x, float* y, int rows, int cols) {
    for (int i = 0; i < rows; i++)
        y[i] = dotProduct(A[i], x, cols);
}

float dotProduct(const float* a, const float* b, int n) {
    float sum = 0.0f;
    for (int i = 0; i < n; i++)
        sum += a[i] * b[i];
    return sum;
}

// Needs a separate dst; in place, entries would be overwritten before being read.
void transposeMatrix(const float* const* src, float** dst, int rows, int cols) {
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++)
            dst[j][i] = src[i][j];
}

namespace {
CBLAS_TRANSPOSE blasTranspose(bool trans) {
    return trans ? CblasTrans : CblasNoTrans;
}
} // namespace

void intel_matrix_matrix_mult_f(const float* A, const float* B, float* C, int m, int n, int k, bool transA,
                                bool transB) {
    // The leading dimension is the stored row length: with m = 2 and k = 3, A has rows of 3, or of
    // 2 when transA. The factor 0 for C means its old contents are ignored.
    cblas_sgemm(CblasRowMajor, blasTranspose(transA), blasTranspose(transB), m, n, k, 1.0f, A, transA ? m : k, B,
                transB ? k : n, 0.0f, C, n);
}

void intel_matrix_matrix_mult_d(const double* A, const double* B, double* C, int m, int n, int k, bool transA,
                                bool transB) {
    cblas_dgemm(CblasRowMajor, blasTranspose(transA), blasTranspose(transB), m, n, k, 1.0, A, transA ? m : k, B,
                transB ? k : n, 0.0, C, n);
}

void intel_matrix_vector_mult_f(const float* A, const float* x, float* y, int m, int n, bool trans) {
    // m and n describe A as stored, so they and the row length n stay the same when trans is set.
    cblas_sgemv(CblasRowMajor, blasTranspose(trans), m, n, 1.0f, A, n, x, 1, 0.0f, y, 1);
}

void intel_matrix_vector_mult_d(const double* A, const double* x, double* y, int m, int n, bool trans) {
    cblas_dgemv(CblasRowMajor, blasTranspose(trans), m, n, 1.0, A, n, x, 1, 0.0, y, 1);
}

void matMulBlas(float** A, float** B, float** C, int m, int n, int k, bool transA, bool transB) {
    // Rows allocated one by one would not work here, since CBLAS steps from the first row through
    // contiguous memory.
    intel_matrix_matrix_mult_f(A[0], B[0], C[0], m, n, k, transA, transB);
}
