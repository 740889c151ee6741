#pragma once
// Small float matrix and vector products as plain loops, and the CBLAS products.
//
// The loops take zero-based row-pointer matrices (each row a float pointer) and accumulate
// in float in index order; they are meant for small matrices. The CBLAS wrappers take dense
// row-major arrays (pointer to the first element) and overwrite their output.

// C (rows x cols) = A (rows x inner) * B (inner x cols).
void matMul(const float* const* A, const float* const* B, float** C, int rows, int inner, int cols);
// y (rows) = A (rows x cols) * x (cols).
void matVecMul(const float* const* A, const float* x, float* y, int rows, int cols);
float dotProduct(const float* a, const float* b, int n);
// dst (cols x rows) = transpose of src (rows x cols).
void transposeMatrix(const float* const* src, float** dst, int rows, int cols);

// C (m x n) = op(A) * op(B), op(A) m x k and op(B) k x n; A is stored k x m when transA,
// B is stored n x k when transB.
void intel_matrix_matrix_mult_f(const float* A, const float* B, float* C, int m, int n, int k, bool transA,
                                bool transB);
void intel_matrix_matrix_mult_d(const double* A, const double* B, double* C, int m, int n, int k, bool transA,
                                bool transB);
// y = op(A) * x with A stored m x n: y has m elements, or n when trans.
void intel_matrix_vector_mult_f(const float* A, const float* x, float* y, int m, int n, bool trans);
void intel_matrix_vector_mult_d(const double* A, const double* x, double* y, int m, int n, bool trans);

// The BLAS product on matrices from matrix(0, ..., 0, ...): their data block is one dense
// row-major array, so the first row pointer stands for the whole matrix.
void matMulBlas(float** A, float** B, float** C, int m, int n, int k, bool transA, bool transB);
