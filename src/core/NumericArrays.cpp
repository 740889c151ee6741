/*
 * Allocates arrays whose indices run between chosen inclusive bounds, by moving the start of a
 * malloc block back by the low bound. The free functions add the same low bounds again to recover
 * the address malloc gave, so they must be passed the values used at allocation. Matrices and
 * tensors add pointer tables over one contiguous data block. The elements are not initialised.
 */
#include "core/NumericArrays.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

void nrerror(const char* message) {
    std::fprintf(stderr, "Numerical Recipes run-time error...\n");
    std::fprintf(stderr, "%s\n", message);
    std::fprintf(stderr, "...now exiting to system...\n");
    std::fflush(nullptr);
    std::_Exit(1);
}

namespace {

// Element counts are bounded to what a 32-bit signed index can address; a larger request is
// treated like a failed allocation instead of overflowing.
template <typename T> T* allocateBlock(long long count, const char* failureMessage) {
    // An empty range still gets one element: vector(1, 0) has extent 0 and yields a block that can
    // be freed. malloc(0) may return null, which would look like a failure below.
    if (count < 1)
        count = 1;
    if (count > INT_MAX)
        nrerror(failureMessage);
    auto* block = static_cast<T*>(std::malloc(static_cast<size_t>(count) * sizeof(T)));
    if (!block)
        nrerror(failureMessage);
    return block;
}

// Both bounds count, so 1 to 3 gives 3. Widening before the subtraction keeps bounds far apart
// from overflowing int.
long long extent(int low, int high) {
    return static_cast<long long>(high) - low + 1;
}

template <typename T> T* allocVector(int nl, int nh, const char* message) {
    return allocateBlock<T>(extent(nl, nh), message) - nl;
}

template <typename T> T** allocMatrix(int nrl, int nrh, int ncl, int nch) {
    const long long nrow = extent(nrl, nrh);
    const long long ncol = extent(ncl, nch);
    T** m = allocateBlock<T*>(nrow, "allocation failure 1 in matrix()") - nrl;
    // For matrix(1, 2, 1, 3) this is a block of 6 elements, and the loop below sets m[2] = m[1] +
    // 3.
    m[nrl] = allocateBlock<T>(nrow * ncol, "allocation failure 2 in matrix()") - ncl;
    for (int i = nrl + 1; i <= nrh; i++)
        m[i] = m[i - 1] + ncol;
    return m;
}

// The data block goes first, because its address is read from the row table.
template <typename T> void freeMatrix(T** m, int nrl, int ncl) {
    std::free(m[nrl] + ncl);
    std::free(m + nrl);
}

} // namespace

float* vector(int nl, int nh) {
    return allocVector<float>(nl, nh, "allocation failure in vector()");
}
int* ivector(int nl, int nh) {
    return allocVector<int>(nl, nh, "allocation failure in ivector()");
}
int32_t* lvector(int nl, int nh) {
    return allocVector<int32_t>(nl, nh, "allocation failure in lvector()");
}
double* dvector(int nl, int nh) {
    return allocVector<double>(nl, nh, "allocation failure in dvector()");
}

float** matrix(int nrl, int nrh, int ncl, int nch) {
    return allocMatrix<float>(nrl, nrh, ncl, nch);
}
double** dmatrix(int nrl, int nrh, int ncl, int nch) {
    return allocMatrix<double>(nrl, nrh, ncl, nch);
}

// Three blocks: row pointers, column pointers and data. For f3tensor(1, 2, 1, 3, 1, 4) they hold
// 2, 6 and 24 elements; t[2] is t[1] + 3, t[2][1] is t[1][1] + 12, and t[2][2] is t[2][1] + 4.
float*** f3tensor(int nrl, int nrh, int ncl, int nch, int ndl, int ndh) {
    const long long nrow = extent(nrl, nrh);
    const long long ncol = extent(ncl, nch);
    const long long ndep = extent(ndl, ndh);
    float*** t = allocateBlock<float**>(nrow, "allocation failure 1 in f3tensor()") - nrl;
    t[nrl] = allocateBlock<float*>(nrow * ncol, "allocation failure 2 in f3tensor()") - ncl;
    t[nrl][ncl] = allocateBlock<float>(nrow * ncol * ndep, "allocation failure 3 in f3tensor()") - ndl;
    for (int j = ncl + 1; j <= nch; j++)
        t[nrl][j] = t[nrl][j - 1] + ndep;
    for (int i = nrl + 1; i <= nrh; i++) {
        t[i] = t[i - 1] + ncol;
        // Each row's data starts right after the row before, which keeps the whole tensor
        // contiguous.
        t[i][ncl] = t[i - 1][ncl] + ncol * ndep;
        for (int j = ncl + 1; j <= nch; j++)
            t[i][j] = t[i][j - 1] + ndep;
    }
    return t;
}

// The high bound is unnamed because undoing the offset needs just the low one.
void free_vector(float* v, int nl, int) {
    std::free(v + nl);
}
void free_vector(int* v, int nl, int) {
    std::free(v + nl);
}
void free_dvector(double* v, int nl, int) {
    std::free(v + nl);
}
void free_matrix(float** m, int nrl, int, int ncl, int) {
    freeMatrix(m, nrl, ncl);
}
void free_dmatrix(double** m, int nrl, int, int ncl, int) {
    freeMatrix(m, nrl, ncl);
}

// Innermost block first: each address is read through a table that is freed after it.
void free_f3tensor(float*** t, int nrl, int, int ncl, int, int ndl, int) {
    std::free(t[nrl][ncl] + ndl);
    std::free(t[nrl] + ncl);
    std::free(t + nrl);
}
