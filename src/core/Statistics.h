#pragma once
// Correlation, t and F probabilities, the log-gamma function, selection of the k-th smallest
// 16-bit sample and an index sort. Arrays are one-based (NumericArrays.h).

#include <cstdint>

// Pearson correlation of x[1..n] and y[1..n]; 0 when either series is constant.
void pearsonCorrelation(const float* x, const float* y, int n, float& r);

// ln(Gamma(a)) for a > 0 (Lanczos series, about 1e-10 relative before rounding to float).
float logGamma(float a);

// Continued fraction of the incomplete beta function (modified Lentz). After 100 terms without
// convergence a critical message is shown and the last value is returned.
float betacf(float a, float b, float x);

// Regularised incomplete beta function I_x(a, b). An x outside [0, 1] shows a critical message
// and ends the process.
float betai(float a, float b, float x);

// The probabilities below are computed in float: about 1e-5 absolute for up to about a thousand
// degrees of freedom, less accurate beyond, where the float log-gammas of the large arguments cancel.

// Probability that |T| exceeds |t| for Student's t with df degrees of freedom. A NaN t gives NaN.
float tTestPValue(float t, unsigned int df);

// Upper-tail probability of F with df1 and df2 degrees of freedom; 0 for a negative F, NaN for a NaN F.
float fTestPValue(float F, unsigned int df1, unsigned int df2);

// The k-th smallest (1 <= k <= n) of arr[1..n]. arr is rearranged so that arr[k] holds it, no
// element before it is larger and no element after it is smaller.
uint16_t selectKthU16(unsigned int k, unsigned int n, uint16_t* arr);

// Fills indx[1..n] so that arr[indx[1]] <= arr[indx[2]] <= ...; arr is left unchanged.
void indexx(unsigned int n, const float* arr, unsigned int* indx);
