#pragma once
// The two-gamma haemodynamic response function that the real-time GLM convolves the
// stimulation protocol with.

// out[i] = rate^shape * t^(shape - 1) * exp(-rate * t) / Gamma(shape) for t[i] > 0, else 0,
// i = 0..n-1. Always true.
bool gammaDensity(int n, const double* t, double shape, double rate, double* out);

// Number of samples that twoGammaHrf writes for the repetition time RT (seconds) and the kernel
// length p6 (seconds): one per RT from 0 up to p6.
int twoGammaHrfLength(float RT, float p6);

// The response minus the undershoot over ratio, sampled at 0, RT, 2 RT, ... up to the kernel
// length and scaled so that the sample of largest magnitude is 1 or -1. p[0..6]: time to peak of
// response and of undershoot, their dispersions, response-to-undershoot ratio (below 0.001: the
// undershoot alone, negated), onset and kernel length, all in seconds except the ratio. The
// densities are evaluated on a grid of T points per RT. out must hold twoGammaHrfLength(RT, p[6])
// values. Always true.
bool twoGammaHrf(float RT, const float* p, int T, double* out);
