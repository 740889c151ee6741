#pragma once
// Interpolating cubic splines on zero-based arrays.

// y2[0..n-1] receives the second derivatives of the cubic spline through (x[i], y[i]), with
// first derivatives yp1 and ypn at the ends; an end value above 0.99e30 makes that end natural
// (zero second derivative). Fewer than two points give y2 = 0.
void splineSetup(const float* x, const float* y, int n, float yp1, float ypn, float* y2);

// The spline value at x. The abscissae xa[0..n-1] must lie at 0, 1, 2, ...: the interval is
// found by truncating x. y is 0 for x < 0 and for x >= n - 1.
void splineEvaluate(const float* xa, const float* ya, const float* y2a, int n, float x, float& y);
