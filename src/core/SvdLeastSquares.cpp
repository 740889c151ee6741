#include "core/SvdLeastSquares.h"

#include "core/MatrixKernels.h"
#include "core/NumericArrays.h"

#include <algorithm>
#include <cmath>
#include <utility>

ReducedDesignMatrices* currentDocumentDesigns = nullptr;
float** currentDesignMatrix = nullptr;

float hypotenuse(float a, float b) {
    const double absA = std::fabs(a);
    const double absB = std::fabs(b);
    if (absA > absB) {
        const double ratio = absB / absA;
        return static_cast<float>(absA * std::sqrt(1.0 + ratio * ratio));
    }
    if (absB == 0.0)
        return 0.0f;
    const double ratio = absA / absB;
    return static_cast<float>(absB * std::sqrt(1.0 + ratio * ratio));
}

namespace {

const int maxQrSweeps = 30;

float withSignOf(float magnitude, float sign) {
    return sign >= 0.0f ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// A term counts as zero when adding it to the norm of the bidiagonal form leaves that norm
// unchanged in float.
bool negligible(float term, float norm) {
    return static_cast<float>(std::fabs(term) + norm) == norm;
}

// Householder reduction of a[1..m][1..n] to upper bidiagonal form. The diagonal goes to w, the
// superdiagonal to superdiag[2..n] (superdiag[1] = 0); the reflection vectors stay in a, column
// reflections below the diagonal and row reflections right of the superdiagonal. Returns the
// largest |w[i]| + |superdiag[i]|, the scale of the negligibility tests.
float bidiagonalize(float** a, int m, int n, float* w, float* superdiag) {
    float norm = 0.0f;
    float rowScale = 0.0f;
    float rowG = 0.0f;
    for (int i = 1; i <= n; i++) {
        const int next = i + 1;
        // The row reflection of the previous step produced this superdiagonal element.
        superdiag[i] = rowScale * rowG;

        // Column reflection: clears a[i+1..m][i]. The column is scaled first to keep the squares in range.
        float scale = 0.0f;
        float g = 0.0f;
        if (i <= m) {
            for (int k = i; k <= m; k++)
                scale += std::fabs(a[k][i]);
            if (scale != 0.0f) {
                float sumSquares = 0.0f;
                for (int k = i; k <= m; k++) {
                    a[k][i] /= scale;
                    sumSquares += a[k][i] * a[k][i];
                }
                const float f = a[i][i];
                g = -withSignOf(std::sqrt(sumSquares), f);
                const float h = f * g - sumSquares;
                a[i][i] = f - g;
                for (int j = next; j <= n; j++) {
                    float dot = 0.0f;
                    for (int k = i; k <= m; k++)
                        dot += a[k][i] * a[k][j];
                    const float factor = dot / h;
                    for (int k = i; k <= m; k++)
                        a[k][j] += factor * a[k][i];
                }
                for (int k = i; k <= m; k++)
                    a[k][i] *= scale;
            }
        }
        w[i] = scale * g;

        // Row reflection: clears a[i][i+2..n].
        rowScale = 0.0f;
        rowG = 0.0f;
        if (i <= m && i != n) {
            for (int k = next; k <= n; k++)
                rowScale += std::fabs(a[i][k]);
            if (rowScale != 0.0f) {
                float sumSquares = 0.0f;
                for (int k = next; k <= n; k++) {
                    a[i][k] /= rowScale;
                    sumSquares += a[i][k] * a[i][k];
                }
                const float f = a[i][next];
                rowG = -withSignOf(std::sqrt(sumSquares), f);
                const float h = f * rowG - sumSquares;
                a[i][next] = f - rowG;
                // superdiag[next..n] is not set yet; it holds the reflection vector over h meanwhile.
                for (int k = next; k <= n; k++)
                    superdiag[k] = a[i][k] / h;
                for (int j = next; j <= m; j++) {
                    float dot = 0.0f;
                    for (int k = next; k <= n; k++)
                        dot += a[j][k] * a[i][k];
                    for (int k = next; k <= n; k++)
                        a[j][k] += dot * superdiag[k];
                }
                for (int k = next; k <= n; k++)
                    a[i][k] *= rowScale;
            }
        }
        norm = std::max(norm, std::fabs(w[i]) + std::fabs(superdiag[i]));
    }
    return norm;
}

// V = product of the row reflections, built from the last one back.
void accumulateRightReflections(float* const* a, int n, const float* superdiag, float** v) {
    for (int i = n; i >= 1; i--) {
        const int next = i + 1;
        if (i < n) {
            const float g = superdiag[next];
            if (g != 0.0f) {
                // Two divisions rather than one by the product, which may underflow.
                for (int j = next; j <= n; j++)
                    v[j][i] = (a[i][j] / a[i][next]) / g;
                for (int j = next; j <= n; j++) {
                    float dot = 0.0f;
                    for (int k = next; k <= n; k++)
                        dot += a[i][k] * v[k][j];
                    for (int k = next; k <= n; k++)
                        v[k][j] += dot * v[k][i];
                }
            }
            for (int j = next; j <= n; j++) {
                v[i][j] = 0.0f;
                v[j][i] = 0.0f;
            }
        }
        v[i][i] = 1.0f;
    }
}

// U = product of the column reflections, built in place over a from the last one back.
void accumulateLeftReflections(float** a, int m, int n, const float* w) {
    for (int i = std::min(m, n); i >= 1; i--) {
        const int next = i + 1;
        for (int j = next; j <= n; j++)
            a[i][j] = 0.0f;
        const float g = w[i];
        if (g != 0.0f) {
            const float inverse = 1.0f / g;
            for (int j = next; j <= n; j++) {
                float dot = 0.0f;
                for (int k = next; k <= m; k++)
                    dot += a[k][i] * a[k][j];
                const float factor = (dot / a[i][i]) * inverse;
                for (int k = i; k <= m; k++)
                    a[k][j] += factor * a[k][i];
            }
            for (int k = i; k <= m; k++)
                a[k][i] *= inverse;
        } else {
            for (int k = i; k <= m; k++)
                a[k][i] = 0.0f;
        }
        a[i][i] += 1.0f;
    }
}

// Plane rotation of columns p and q of mat[1..rows][.].
void rotateColumns(float** mat, int rows, int p, int q, float c, float s) {
    for (int r = 1; r <= rows; r++) {
        const float x = mat[r][p];
        const float z = mat[r][q];
        mat[r][p] = x * c + z * s;
        mat[r][q] = z * c - x * s;
    }
}

// w[l-1] is negligible: rotations from the left chase superdiag[l..k] to zero.
void cancelSuperdiagonal(float** u, int m, float* w, float* superdiag, int l, int k, float norm) {
    const int previous = l - 1;
    float c = 0.0f;
    float s = 1.0f;
    for (int i = l; i <= k; i++) {
        const float f = s * superdiag[i];
        superdiag[i] *= c;
        if (negligible(f, norm))
            break;
        const float g = w[i];
        const float h = hypotenuse(f, g);
        w[i] = h;
        c = g / h;
        s = -f / h;
        rotateColumns(u, m, previous, i, c, s);
    }
}

// Start of a QR sweep: the shift is the eigenvalue of the trailing 2x2 block of B^T B nearer
// to its last diagonal element (x = w[l], y = w[k-1], z = w[k], g and h the superdiagonal at
// k-1 and k). It works with squares of the entries, which leave the float range for entries
// beyond about 1e19, so it is formed in double.
float sweepStart(double x, double y, double z, double g, double h) {
    const double ratio = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
    const double root = std::hypot(ratio, 1.0);
    return static_cast<float>(((x - z) * (x + z) + h * (y / (ratio + (ratio >= 0.0 ? root : -root)) - h)) / x);
}

// One implicit-shift QR sweep over the unreduced block l..k, chasing the bulge down with
// rotations applied to V from the right and to U.
void qrSweep(float** u, int m, int n, float* w, float* superdiag, float** v, int l, int k) {
    const int last = k - 1;
    float x = w[l];
    float f = sweepStart(x, w[last], w[k], superdiag[last], superdiag[k]);
    float c = 1.0f;
    float s = 1.0f;
    for (int j = l; j <= last; j++) {
        const int i = j + 1;
        float g = superdiag[i];
        float y = w[i];
        float h = s * g;
        g *= c;
        float z = hypotenuse(f, h);
        superdiag[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        rotateColumns(v, n, j, i, c, s);
        z = hypotenuse(f, h);
        w[j] = z;
        if (z != 0.0f) {
            c = f / z;
            s = h / z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        rotateColumns(u, m, j, i, c, s);
    }
    superdiag[l] = 0.0f;
    superdiag[k] = f;
    w[k] = x;
}

void diagonalize(float** u, int m, int n, float* w, float* superdiag, float** v, float norm) {
    for (int k = n; k >= 1; k--) {
        for (int sweep = 0;; sweep++) {
            // Start of the unreduced block that ends at k; superdiag[1] is always 0.
            int l = k;
            bool cancel = false;
            for (; l > 1; l--) {
                if (negligible(superdiag[l], norm))
                    break;
                if (negligible(w[l - 1], norm)) {
                    cancel = true;
                    break;
                }
            }
            if (cancel)
                cancelSuperdiagonal(u, m, w, superdiag, l, k, norm);
            if (l == k) {
                if (w[k] < 0.0f) {
                    w[k] = -w[k];
                    for (int j = 1; j <= n; j++)
                        v[j][k] = -v[j][k];
                }
                break;
            }
            // Not converged: the value stands as reached and the next one is taken.
            if (sweep == maxQrSweeps)
                break;
            qrSweep(u, m, n, w, superdiag, v, l, k);
        }
    }
}

void copyDesignRow(float* const* design, float x, float* afunc, int ma) {
    const int row = static_cast<int>(x) - 1;
    for (int j = 1; j <= ma; j++)
        afunc[j] = design[row][j - 1];
}

// Shared by gaussj and gaussjChecked: the failure message, or null on success.
const char* gaussJordan(double** a, int n, double** b, int m) {
    // Small systems (the motion fit solves one of six unknowns per iteration) keep their
    // bookkeeping on the stack: no heap allocation per solve.
    constexpr int stackUnknowns = 16;
    int stackRows[stackUnknowns + 1], stackColumns[stackUnknowns + 1], stackPivoted[stackUnknowns + 1];
    const bool onStack = n <= stackUnknowns;
    int* pivotRowOfStep = onStack ? stackRows : ivector(1, n);
    int* pivotColumnOfStep = onStack ? stackColumns : ivector(1, n);
    int* pivoted = onStack ? stackPivoted : ivector(1, n);
    for (int j = 1; j <= n; j++)
        pivoted[j] = 0;

    const char* failure = nullptr;
    for (int step = 1; step <= n; step++) {
        int row = 0;
        int column = 0;
        double largest = 0.0;
        for (int j = 1; j <= n; j++) {
            if (pivoted[j])
                continue;
            for (int k = 1; k <= n; k++) {
                if (!pivoted[k] && std::fabs(a[j][k]) >= largest) {
                    largest = std::fabs(a[j][k]);
                    row = j;
                    column = k;
                }
            }
        }
        // Only NaNs left: no column can take a pivot.
        if (column == 0) {
            failure = "gaussj: Singular Matrix-1";
            break;
        }
        pivoted[column] = 1;
        if (row != column) {
            for (int l = 1; l <= n; l++)
                std::swap(a[row][l], a[column][l]);
            for (int l = 1; l <= m; l++)
                std::swap(b[row][l], b[column][l]);
        }
        pivotRowOfStep[step] = row;
        pivotColumnOfStep[step] = column;
        if (a[column][column] == 0.0) {
            failure = "gaussj: Singular Matrix-2";
            break;
        }
        const double inverse = 1.0 / a[column][column];
        a[column][column] = 1.0;
        for (int l = 1; l <= n; l++)
            a[column][l] *= inverse;
        for (int l = 1; l <= m; l++)
            b[column][l] *= inverse;
        for (int r = 1; r <= n; r++) {
            if (r == column)
                continue;
            const double factor = a[r][column];
            a[r][column] = 0.0;
            for (int l = 1; l <= n; l++)
                a[r][l] -= a[column][l] * factor;
            for (int l = 1; l <= m; l++)
                b[r][l] -= b[column][l] * factor;
        }
    }
    if (!failure) {
        for (int step = n; step >= 1; step--) {
            if (pivotRowOfStep[step] == pivotColumnOfStep[step])
                continue;
            for (int k = 1; k <= n; k++)
                std::swap(a[k][pivotRowOfStep[step]], a[k][pivotColumnOfStep[step]]);
        }
    }
    if (!onStack) {
        free_vector(pivoted, 1, n);
        free_vector(pivotColumnOfStep, 1, n);
        free_vector(pivotRowOfStep, 1, n);
    }
    return failure;
}

} // namespace

void svdcmp(float** a, int m, int n, float* w, float** v) {
    float* superdiag = vector(1, n);
    const float norm = bidiagonalize(a, m, n, w, superdiag);
    accumulateRightReflections(a, n, superdiag, v);
    accumulateLeftReflections(a, m, n, w);
    diagonalize(a, m, n, w, superdiag, v, norm);
    free_vector(superdiag, 1, n);
}

void svdBackSubstitute(const float* const* u, const float* w, const float* const* v, int m, int n, const float* b,
                       float* x) {
    float* projected = vector(1, n);
    for (int j = 1; j <= n; j++) {
        float sum = 0.0f;
        if (w[j] != 0.0f) {
            for (int i = 1; i <= m; i++)
                sum += u[i][j] * b[i];
            sum /= w[j];
        }
        projected[j] = sum;
    }
    for (int j = 1; j <= n; j++) {
        float sum = 0.0f;
        for (int k = 1; k <= n; k++)
            sum += v[j][k] * projected[k];
        x[j] = sum;
    }
    free_vector(projected, 1, n);
}

void svdCovariance(const float* const* v, int ma, const float* w, float** cvm) {
    float* inverseSquares = vector(1, ma);
    for (int k = 1; k <= ma; k++)
        inverseSquares[k] = w[k] != 0.0f ? 1.0f / (w[k] * w[k]) : 0.0f;
    for (int i = 1; i <= ma; i++) {
        for (int j = 1; j <= i; j++) {
            float sum = 0.0f;
            for (int k = 1; k <= ma; k++)
                sum += v[i][k] * v[j][k] * inverseSquares[k];
            cvm[i][j] = sum;
            cvm[j][i] = sum;
        }
    }
    free_vector(inverseSquares, 1, ma);
}

void svdFit(const float* x, const float* y, const float* sig, int ndata, float* a, int ma, float** u, float** v,
            float* w, float& chisq, BasisFunction funcs) {
    float* b = vector(1, ndata);
    float* afunc = vector(1, ma);
    for (int i = 1; i <= ndata; i++) {
        funcs(x[i], afunc, ma);
        const float weight = static_cast<float>(1.0 / sig[i]);
        for (int j = 1; j <= ma; j++)
            u[i][j] = afunc[j] * weight;
        b[i] = y[i] * weight;
    }
    svdcmp(u, ndata, ma, w, v);

    float wmax = 0.0f;
    for (int j = 1; j <= ma; j++)
        wmax = std::max(wmax, w[j]);
    const float threshold = 1.0e-5f * wmax;
    for (int j = 1; j <= ma; j++)
        if (w[j] < threshold)
            w[j] = 0.0f;
    svdBackSubstitute(u, w, v, ndata, ma, b, a);

    chisq = 0.0f;
    for (int i = 1; i <= ndata; i++) {
        funcs(x[i], afunc, ma);
        float fitted = 0.0f;
        for (int j = 1; j <= ma; j++)
            fitted += a[j] * afunc[j];
        const float residual = (y[i] - fitted) / sig[i];
        chisq += residual * residual;
    }
    free_vector(afunc, 1, ma);
    free_vector(b, 1, ndata);
}

void designMatrixRow(float x, float* afunc, int ma) {
    copyDesignRow(currentDesignMatrix, x, afunc, ma);
}

void docDesignMatrix1Row(float x, float* afunc, int ma) {
    copyDesignRow(currentDocumentDesigns->reducedDesignMatrix1, x, afunc, ma);
}

void docDesignMatrix2Row(float x, float* afunc, int ma) {
    copyDesignRow(currentDocumentDesigns->reducedDesignMatrix2, x, afunc, ma);
}

void docDesignMatrix3Row(float x, float* afunc, int ma) {
    copyDesignRow(currentDocumentDesigns->reducedDesignMatrix3, x, afunc, ma);
}

bool pseudoInverse(const float* const* A, float** Ainv, int n) {
    float** a = matrix(1, n, 1, n);
    float** v = matrix(1, n, 1, n);
    float* w = vector(1, n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            a[i + 1][j + 1] = A[i][j];
    svdcmp(a, n, n, w, v);

    float wmax = 0.0f;
    for (int j = 1; j <= n; j++)
        wmax = std::max(wmax, w[j]);
    const float threshold = static_cast<float>(wmax * 1e-6);
    for (int j = 1; j <= n; j++)
        w[j] = (w[j] < threshold || w[j] == 0.0f) ? 0.0f : 1.0f / w[j];

    float** u0 = matrix(0, n - 1, 0, n - 1);
    float** scaledUt = matrix(0, n - 1, 0, n - 1);
    float** v0 = matrix(0, n - 1, 0, n - 1);
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            u0[i][j] = a[i + 1][j + 1];
            v0[i][j] = v[i + 1][j + 1];
        }
    }
    transposeMatrix(u0, scaledUt, n, n);
    for (int j = 0; j < n; j++)
        for (int k = 0; k < n; k++)
            scaledUt[j][k] *= w[j + 1];
    matMul(v0, scaledUt, Ainv, n, n, n);

    free_matrix(v0, 0, n - 1, 0, n - 1);
    free_matrix(scaledUt, 0, n - 1, 0, n - 1);
    free_matrix(u0, 0, n - 1, 0, n - 1);
    free_vector(w, 1, n);
    free_matrix(v, 1, n, 1, n);
    free_matrix(a, 1, n, 1, n);
    return true;
}

bool gaussjChecked(double** a, int n, double** b, int m) {
    return gaussJordan(a, n, b, m) == nullptr;
}

void gaussj(double** a, int n, double** b, int m) {
    if (const char* failure = gaussJordan(a, n, b, m))
        nrerror(failure);
}

void expandCovariance(double** covar, int ma, const int* ia, int mfit) {
    for (int i = mfit + 1; i <= ma; i++) {
        for (int j = 1; j <= i; j++) {
            covar[i][j] = 0.0;
            covar[j][i] = 0.0;
        }
    }
    int k = mfit;
    for (int j = ma; j >= 1; j--) {
        if (!ia[j])
            continue;
        for (int i = 1; i <= ma; i++)
            std::swap(covar[i][k], covar[i][j]);
        for (int i = 1; i <= ma; i++)
            std::swap(covar[k][i], covar[j][i]);
        k--;
    }
}
