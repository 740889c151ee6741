/*
 * Computes correlation and the tail probabilities of the t and F tests, and puts samples in order.
 * Both tests turn their statistic into an x between 0 and 1 for betai, which takes its scale
 * factor from logGamma and the rest from betacf. The two ordering routines partition alike around
 * a median-of-three pivot, but one moves the samples and follows a single side, while the other
 * moves only indices and stacks the ranges still to sort.
 */
#include "core/Statistics.h"

#include "core/MessageBoxes.h"
#include "core/NumericArrays.h"

#include <cmath>
#include <utility>

void pearsonCorrelation(const float* x, const float* y, int n, float& r) {
    // Sums in double: float sums of a constant series such as 0.1 give a mean that differs from
    // the samples, and the rounding residue would then correlate as if it were signal.
    double sumX = 0, sumY = 0;
    for (int j = 1; j <= n; ++j) {
        sumX += x[j];
        sumY += y[j];
    }
    // Rounded to float, the mean of a constant series falls back on the sample value itself, so
    // the differences below become exactly 0.
    const float meanX = static_cast<float>(sumX / n);
    const float meanY = static_cast<float>(sumY / n);
    double sxx = 0, syy = 0, sxy = 0;
    for (int j = 1; j <= n; ++j) {
        const double dx = x[j] - meanX;
        const double dy = y[j] - meanY;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    const double root = std::sqrt(sxx * syy);
    // For x = 1, 2, 3 and y = 2, 4, 6 the sums are sxx = 2, syy = 8, sxy = 4, so root = 4 and r =
    // 1. An empty series or a NaN sample also fails the test and gives 0.
    r = root > 0 ? static_cast<float>(sxy / root) : 0.0f;
}

float logGamma(float a) {
    static const double coefficients[6] = {76.18009172947146,  -86.50532032941677,    24.01409824083091,
                                           -1.231739572450155, 0.1208650973866179e-2, -0.5395239384953e-5};
    const double x = a;
    double tmp = x + 5.5;
    // Staying in logarithms avoids the overflow that Gamma itself would meet in float just above a
    // = 35.
    tmp -= (x + 0.5) * std::log(tmp);
    double series = 1.000000000190015;
    for (int j = 0; j < 6; ++j)
        series += coefficients[j] / (x + j + 1);
    return static_cast<float>(-tmp + std::log(2.5066282746310005 * series / x));
}

float betacf(float a, float b, float x) {
    const int maxIterations = 100;
    const float epsilon = 3.0e-7f;
    const float tiny = 1.0e-30f;
    // Both ratios end up as divisors, so a value at or near 0 is replaced by a tiny one and the
    // recurrence can go on.
    const auto guarded = [tiny](float value) { return std::fabs(value) < tiny ? tiny : value; };

    // Modified Lentz evaluation of 1 / (1 + d1 / (1 + d2 / (1 + ...))), the terms taken in pairs:
    // d(2m) = m (b - m) x / ((a + 2m - 1)(a + 2m)), d(2m + 1) = -(a + m)(a + b + m) x / ((a + 2m)(a + 2m + 1)).
    const float sum = a + b;
    const float aPlusOne = a + 1;
    const float aMinusOne = a - 1;
    float numeratorRatio = 1;
    float denominatorRatio = 1.0f / guarded(1 - sum * x / aPlusOne);
    float value = denominatorRatio;
    for (int m = 1; m <= maxIterations; ++m) {
        const float twoM = 2.0f * m;
        const float evenTerm = m * (b - m) * x / ((aMinusOne + twoM) * (a + twoM));
        denominatorRatio = 1.0f / guarded(1 + evenTerm * denominatorRatio);
        numeratorRatio = guarded(1 + evenTerm / numeratorRatio);
        value *= denominatorRatio * numeratorRatio;

        const float oddTerm = -(a + m) * (sum + m) * x / ((a + twoM) * (aPlusOne + twoM));
        denominatorRatio = 1.0f / guarded(1 + oddTerm * denominatorRatio);
        numeratorRatio = guarded(1 + oddTerm / numeratorRatio);
        const float change = denominatorRatio * numeratorRatio;
        value *= change;
        // Only the odd factor is tested, after both terms of the pair have gone into value.
        if (std::fabs(change - 1) < epsilon)
            return value;
    }
    criticalMessageBox(QStringLiteral("FATAL ERROR: a or b too big, or MAXIT too small in betacf"));
    return value;
}

float betai(float a, float b, float x) {
    if (x < 0 || x > 1) {
        criticalMessageBox(QStringLiteral("FATAL ERROR: Bad x in routine betai."));
        fatalExit();
    }
    float front = 0;
    // At either end a logarithm would be infinite. With front = 0 the returns below give exactly 0
    // for x = 0 and 1 for x = 1.
    if (x != 0 && x != 1) {
        const float logGammas = logGamma(a + b) - logGamma(a) - logGamma(b) + a * std::log(x);
        front = static_cast<float>(std::exp(logGammas + b * std::log(1.0 - x)));
    }
    // The fraction converges fast only below the mean of the distribution; use the symmetry
    // I_x(a, b) = 1 - I_(1-x)(b, a) above it.
    if (x < (a + 1) / (a + b + 2))
        return front * betacf(a, b, x) / a;
    // With a = 2.5 and b = 0.5 the switch lies at 3.5 / 5 = 0.7, so x = 0.56 is evaluated directly
    // and x = 0.83 here. The same front serves both, as it does not change when a, b and x, 1 - x
    // trade places together.
    return 1 - front * betacf(b, a, 1 - x) / b;
}

float tTestPValue(float t, unsigned int df) {
    if (std::isnan(t))
        return t;
    const float nu = static_cast<float>(df);
    // t = 0 gives x = 1 and probability 1, and a growing |t| drives x towards 0; for df = 5 and t
    // = 2, x = 5 / 9. Squaring t is what makes the result two-sided.
    return betai(0.5f * nu, 0.5f, nu / (nu + t * t));
}

float fTestPValue(float F, unsigned int df1, unsigned int df2) {
    if (std::isnan(F))
        return F;
    if (F < 0)
        return 0;
    const float nu1 = static_cast<float>(df1);
    const float nu2 = static_cast<float>(df2);
    // x falls from 1 at F = 0 towards 0 as F grows, which yields the upper tail; df2 therefore
    // supplies the first parameter and df1 the second.
    return betai(0.5f * nu2, 0.5f * nu1, nu2 / (nu2 + nu1 * F));
}

uint16_t selectKthU16(unsigned int k, unsigned int n, uint16_t* arr) {
    unsigned int left = 1;
    unsigned int right = n;
    for (;;) {
        if (right <= left + 1) {
            if (right == left + 1 && arr[right] < arr[left])
                std::swap(arr[left], arr[right]);
            return arr[k];
        }
        // Median of left, middle and right as the partitioning element, kept at left + 1; the
        // ordered ends act as sentinels for the two scans.
        const unsigned int middle = (left + right) >> 1;
        std::swap(arr[middle], arr[left + 1]);
        if (arr[left] > arr[right])
            std::swap(arr[left], arr[right]);
        if (arr[left + 1] > arr[right])
            std::swap(arr[left + 1], arr[right]);
        if (arr[left] > arr[left + 1])
            std::swap(arr[left], arr[left + 1]);
        // Now arr[left] <= pivot <= arr[right], so the scans need no bounds test: on the first
        // pass i stops at right at the latest, and j never goes below left + 1.
        const uint16_t pivot = arr[left + 1];
        unsigned int i = left + 1;
        unsigned int j = right;
        for (;;) {
            do
                ++i;
            while (arr[i] < pivot);
            do
                --j;
            while (arr[j] > pivot);
            if (j < i)
                break;
            std::swap(arr[i], arr[j]);
        }
        arr[left + 1] = arr[j];
        arr[j] = pivot;
        // Keep the side that holds position k.
        if (j >= k)
            right = j - 1;
        // When j equals k both bounds move and cross, so the next pass returns arr[k], which is
        // the pivot in its final place.
        if (j <= k)
            left = i;
    }
}

void indexx(unsigned int n, const float* arr, unsigned int* indx) {
    const int insertionLimit = 7;
    const int stackSize = 60;
    // Signed because a range can be empty: for n = 0, right - left is -1 and the loop ends at
    // once.
    const int count = static_cast<int>(n);
    for (int j = 1; j <= count; ++j)
        indx[j] = static_cast<unsigned int>(j);
    int* pending = ivector(1, stackSize);
    int pendingTop = 0;
    int left = 1;
    int right = count;
    for (;;) {
        // Handles ranges of up to 7 elements. Partitioning longer ranges may reorder equal keys,
        // so ties are sure to stay in input order only for n <= 7.
        if (right - left < insertionLimit) {
            // Straight insertion; an element stops at the first one that is not greater, so equal
            // keys keep their order.
            for (int j = left + 1; j <= right; ++j) {
                const unsigned int moving = indx[j];
                const float key = arr[moving];
                int i = j - 1;
                while (i >= left && arr[indx[i]] > key) {
                    indx[i + 1] = indx[i];
                    --i;
                }
                indx[i + 1] = moving;
            }
            if (pendingTop == 0)
                break;
            right = pending[pendingTop--];
            left = pending[pendingTop--];
            continue;
        }
        const int middle = (left + right) >> 1;
        std::swap(indx[middle], indx[left + 1]);
        if (arr[indx[left]] > arr[indx[right]])
            std::swap(indx[left], indx[right]);
        if (arr[indx[left + 1]] > arr[indx[right]])
            std::swap(indx[left + 1], indx[right]);
        if (arr[indx[left]] > arr[indx[left + 1]])
            std::swap(indx[left], indx[left + 1]);
        const unsigned int pivotIndex = indx[left + 1];
        const float pivot = arr[pivotIndex];
        int i = left + 1;
        int j = right;
        for (;;) {
            do
                ++i;
            while (arr[indx[i]] < pivot);
            do
                --j;
            while (arr[indx[j]] > pivot);
            if (j < i)
                break;
            std::swap(indx[i], indx[j]);
        }
        indx[left + 1] = indx[j];
        indx[j] = pivotIndex;
        // Each pending range takes two slots, right above left, and is popped in that order. The
        // range in hand at least halves with every push, so 60 slots suffice for any int count.
        pendingTop += 2;
        if (pendingTop > stackSize)
            nrerror("NSTACK too small in indexx.");
        // Push the larger part, go on with the smaller one: the stack stays logarithmic.
        if (right - i + 1 >= j - left) {
            pending[pendingTop] = right;
            pending[pendingTop - 1] = i;
            right = j - 1;
        } else {
            pending[pendingTop] = j - 1;
            pending[pendingTop - 1] = left;
            left = i;
        }
    }
    free_vector(pending, 1, stackSize);
}
