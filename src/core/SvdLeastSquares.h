#pragma once
// Singular value decomposition, linear least squares, pseudo-inverse and Gauss-Jordan
// elimination. Arrays are one-based (NumericArrays.h) unless a routine says otherwise.
// The SVD family works in float, gaussj and expandCovariance in double.

// sqrt(a^2 + b^2) without overflow or underflow of the squares.
float hypotenuse(float a, float b);

// A = U * diag(w) * V^T for a[1..m][1..n]: a is replaced by U, w[1..n] receives the singular
// values (non-negative, not sorted) and v[1..n][1..n] the matrix V itself. A singular value
// that has not converged after 30 QR sweeps is left as reached.
void svdcmp(float** a, int m, int n, float* w, float** v);

// x[1..n] = V * diag(1/w) * U^T * b[1..m]; a zero w[j] contributes nothing.
void svdBackSubstitute(const float* const* u, const float* w, const float* const* v, int m, int n, const float* b,
                       float* x);

// cvm[1..ma][1..ma] = V * diag(1/w^2) * V^T; a zero w[k] contributes nothing.
void svdCovariance(const float* const* v, int ma, const float* w, float** cvm);

// Fills afunc[1..ma] with the ma basis values at x.
using BasisFunction = void (*)(float x, float* afunc, int ma);

// Weighted least squares y[i] ~ sum_j a[j] * f_j(x[i]) with weights 1/sig[i], i = 1..ndata.
// u[1..ndata][1..ma], v[1..ma][1..ma] and w[1..ma] receive the decomposition of the weighted
// design matrix, with singular values below 1e-5 of the largest set to 0.
void svdFit(const float* x, const float* y, const float* sig, int ndata, float* a, int ma, float** u, float** v,
            float* w, float& chisq, BasisFunction funcs);

// The reduced design matrices of the current document, as read by the document basis
// callbacks; the document class derives from this so that the core does not depend on it.
struct ReducedDesignMatrices {
    float** reducedDesignMatrix1 = nullptr;
    float** reducedDesignMatrix2 = nullptr;
    float** reducedDesignMatrix3 = nullptr;
};

// Set by the caller before svdFit is called with the callbacks below (GUI thread only).
extern ReducedDesignMatrices* currentDocumentDesigns;
extern float** currentDesignMatrix; // zero-based rows

// Basis callbacks over stored designs: x is the one-based row number, so afunc[j] is
// D[row - 1][j - 1] with row = x truncated toward zero.
void designMatrixRow(float x, float* afunc, int ma);
void docDesignMatrix1Row(float x, float* afunc, int ma);
void docDesignMatrix2Row(float x, float* afunc, int ma);
void docDesignMatrix3Row(float x, float* afunc, int ma);

// Ainv[0..n-1][0..n-1] = pseudo-inverse of the zero-based A[0..n-1][0..n-1] (left unchanged);
// singular values below 1e-6 of the largest count as zero. Always true.
bool pseudoInverse(const float* const* A, float** Ainv, int n);

// Gauss-Jordan elimination with full pivoting: a[1..n][1..n] is replaced by its inverse and
// b[1..n][1..m] by the solutions of a * X = b. A singular matrix ends the process.
void gaussj(double** a, int n, double** b, int m);
// The same, but a singular matrix returns false; a and b then hold a partial elimination
// and must be discarded.
bool gaussjChecked(double** a, int n, double** b, int m);

// Spreads the mfit x mfit covariance of the fitted parameters, held in the leading block of
// covar[1..ma][1..ma], to the positions j with ia[j] != 0; the rows and columns of the fixed
// parameters become 0.
void expandCovariance(double** covar, int ma, const int* ia, int mfit);
