#pragma once
// One-based (or any-based) numeric vectors, matrices and 3-D arrays.
//
// A vector is one heap block; the returned pointer is offset so that v[nl] is its first element.
// A matrix is one block of row pointers plus one contiguous row-major data block, so that
// &m[nrl][ncl] starts a dense array that the BLAS products take directly.
// Every allocation failure ends the process through nrerror.

#include <cstdint>

[[noreturn]] void nrerror(const char* message);

float* vector(int nl, int nh);
int* ivector(int nl, int nh);
int32_t* lvector(int nl, int nh); // 32-bit integers on every platform (int32_t is int here)
double* dvector(int nl, int nh);
float** matrix(int nrl, int nrh, int ncl, int nch);
double** dmatrix(int nrl, int nrh, int ncl, int nch);
float*** f3tensor(int nrl, int nrh, int ncl, int nch, int ndl, int ndh);

void free_vector(float* v, int nl, int nh);
void free_vector(int* v, int nl, int nh);
void free_dvector(double* v, int nl, int nh);
void free_matrix(float** m, int nrl, int nrh, int ncl, int nch);
void free_dmatrix(double** m, int nrl, int nrh, int ncl, int nch);
void free_f3tensor(float*** t, int nrl, int nrh, int ncl, int nch, int ndl, int ndh);
