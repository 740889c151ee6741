/*
 * Fits a cubic spline once and evaluates it cheaply afterwards. The y2 filled by splineSetup goes
 * to splineEvaluate together with the same knots and values. Setup divides by knot distances, so
 * neighbouring x must differ.
 */
#include "core/CubicSpline.h"

#include "core/NumericArrays.h"

void splineSetup(const float* x, const float* y, int n, float yp1, float ypn, float* y2) {
    if (n < 2) {
        for (int i = 0; i < n; ++i)
            y2[i] = 0;
        return;
    }
    const float naturalLimit = 0.99e30f;
    // Forward sweep of the tridiagonal system; u holds the reduced right-hand sides.
    float* u = vector(0, n - 2);
    if (yp1 > naturalLimit) {
        y2[0] = u[0] = 0;
    } else {
        const float h = x[1] - x[0];
        y2[0] = -0.5f;
        u[0] = (3.0f / h) * ((y[1] - y[0]) / h - yp1);
    }
    // y2 serves as scratch space here: it holds the elimination factors until the back
    // substitution replaces them with second derivatives.
    for (int i = 1; i <= n - 2; ++i) {
        const float sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const float p = sig * y2[i - 1] + 2.0f;
        y2[i] = (sig - 1.0f) / p;
        u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6.0f * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    float qn = 0;
    float un = 0;
    if (!(ypn > naturalLimit)) {
        const float h = x[n - 1] - x[n - 2];
        qn = 0.5f;
        un = (3.0f / h) * (ypn - (y[n - 1] - y[n - 2]) / h);
    }
    // With a natural end qn and un are 0, which makes this 0.
    y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0f);
    // Runs downwards because each value needs the finished one above it.
    for (int k = n - 2; k >= 0; --k)
        y2[k] = y2[k] * y2[k + 1] + u[k];
    free_vector(u, 0, n - 2);
}

void splineEvaluate(const float* xa, const float* ya, const float* y2a, int n, float x, float& y) {
    // Also refuses NaN and values too large to truncate to int.
    if (!(x >= 0) || !(x < static_cast<float>(n - 1))) {
        y = 0;
        return;
    }
    // For x = 2.25, klo is 2, a = 0.75 and b = 0.25. At a knot the cubic terms vanish and y equals
    // ya.
    const int klo = static_cast<int>(x);
    const int khi = klo + 1;
    const float h = xa[khi] - xa[klo];
    const float a = (xa[khi] - x) / h;
    const float b = (x - xa[klo]) / h;
    y = a * ya[klo] + b * ya[khi] + ((a * a * a - a) * y2a[klo] + (b * b * b - b) * y2a[khi]) * (h * h) / 6.0f;
}
