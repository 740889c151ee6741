/*
 * Tests the matrix routines: singular value decomposition, the least squares fit and covariance
 * built on it, pseudo-inverse, Gauss-Jordan elimination and the spreading of a covariance block.
 * The decomposition, fit and pseudo-inverse tests collect each case's inputs and results in a
 * LinalgReferenceFile and verify it once after the loop, while the others compare on the spot.
 * Index bases differ, one-based for most arrays and zero-based for design matrices and
 * pseudoInverse, and each array is freed with the bounds it was allocated with. The basis
 * callbacks get their matrix through shared pointers such as currentDesignMatrix, which must be
 * set before a fit and are cleared before the matrix is freed.
 */
#include "core/SvdLeastSquares.h"
#include "core/LinalgReferenceFile.h"
#include "core/NrerrorPattern.h"
#include "core/NumericArrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Fills a one-based m x n float matrix; i and j are one-based.
using MatrixFill = std::function<float(int i, int j)>;

// Ignores i and j and returns the next draw, so the order of the calls fixes the matrix and asking
// twice for an entry gives two values. Copies of the function share one engine through the
// shared_ptr and continue the same sequence.
MatrixFill uniformEntries(unsigned seed, float scale) {
    auto engine = std::make_shared<std::mt19937>(seed);
    return [engine, scale](int, int) {
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        return scale * uniform(*engine);
    };
}

// The lambda owns the rows, so they live as long as the function; the one-based indices are
// shifted down here.
MatrixFill fromRows(std::vector<std::vector<float>> rows) {
    return [rows = std::move(rows)](int i, int j) { return rows[i - 1][j - 1]; };
}

// Lets a one-based matrix be read with indices from 0, so (0, 0) gives a[1][1]. It holds just the
// pointer and may be called only while the matrix is allocated.
std::function<double(int, int)> oneBased(float* const* a) {
    return [a](int i, int j) { return a[i + 1][j + 1]; };
}
// The same for a matrix whose indices already start at 0, so nothing is shifted.
std::function<double(int, int)> zeroBased(const float* const* a) {
    return [a](int i, int j) { return a[i][j]; };
}
// Presents a one-based vector as a matrix of a single row; the row index is ignored.
std::function<double(int, int)> oneBasedRow(const float* v) {
    return [v](int, int j) { return v[j + 1]; };
}

TEST(Hypotenuse, AvoidsOverflowAndUnderflow) {
    struct Case {
        const char* name;
        float a;
        float b;
        float expected;
    };
    // 3e30 squared is 9e60, far above the largest float of about 3.4e38, and 3e-30 squared is
    // 9e-60, which becomes 0 in a float. The result itself fits in both cases, so the squares must
    // not be formed directly in float. Signs are dropped, and the largest float with 0 must not
    // turn into infinity.
    const std::vector<Case> cases = {
        {"both zero", 0.0f, 0.0f, 0.0f},
        {"first zero", 0.0f, -2.5f, 2.5f},
        {"second zero", -7.0f, 0.0f, 7.0f},
        {"3-4-5", 3.0f, 4.0f, 5.0f},
        {"first larger and negative", -4.0f, 3.0f, 5.0f},
        {"squares overflow float", 3e30f, 4e30f, 5e30f},
        {"squares overflow, first larger", -4e30f, 3e30f, 5e30f},
        {"squares underflow float", 3e-30f, 4e-30f, 5e-30f},
        {"largest float", std::numeric_limits<float>::max(), 0.0f, std::numeric_limits<float>::max()},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(hypotenuse(c.a, c.b), c.expected) << c.name;
}

TEST(Svdcmp, DecomposesLikeNumpy) {
    struct Case {
        const char* name;
        int m;
        int n;
        MatrixFill fill;
    };
    // Column 4 is column 1 plus column 2.
    const auto rankDeficient = [] {
        // Six rows of four numbers, but only three independent columns: apart from rounding, one
        // singular value has to vanish.
        std::mt19937 engine(7);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        std::vector<std::vector<float>> rows;
        for (int i = 0; i < 6; i++) {
            std::vector<float> row = {uniform(engine), uniform(engine), uniform(engine)};
            row.push_back(row[0] + row[1]);
            rows.push_back(row);
        }
        return fromRows(rows);
    };
    // The wide case has more columns than rows, so at least two of its five singular values are 0.
    // Entries near 1e20 have squares that overflow a float, and those of entries near 1e-20 fall
    // below its normal range, so both need scaling inside the decomposition.
    const std::vector<Case> cases = {
        {"square", 4, 4, uniformEntries(1, 1.0f)},
        {"tall", 7, 3, uniformEntries(2, 1.0f)},
        {"wide", 3, 5, uniformEntries(3, 1.0f)},
        {"rank_deficient", 6, 4, rankDeficient()},
        {"zero_column", 5, 3, [f = uniformEntries(4, 1.0f)](int i, int j) { return j == 2 ? 0.0f : f(i, j); }},
        {"negative_scalar", 1, 1, [](int, int) { return -2.0f; }},
        {"diagonal_with_negative", 3, 3, fromRows({{3.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 2.0f}})},
        {"zero_matrix", 3, 3, [](int, int) { return 0.0f; }},
        {"large_magnitudes", 5, 4, uniformEntries(5, 1e20f)},
        {"tiny_magnitudes", 5, 4, uniformEntries(6, 1e-20f)},
        {"tall_thin", 40, 2, uniformEntries(8, 1.0f)},
    };
    LinalgReferenceFile reference;
    for (const Case& c : cases) {
        float** a = matrix(1, c.m, 1, c.n);
        float** original = matrix(1, c.m, 1, c.n);
        float** v = matrix(1, c.n, 1, c.n);
        float* w = vector(1, c.n);
        // svdcmp overwrites a with U, so the input is kept in original. Both are set from a single
        // call of fill, since a second call would draw another number.
        for (int i = 1; i <= c.m; i++)
            for (int j = 1; j <= c.n; j++)
                original[i][j] = a[i][j] = c.fill(i, j);
        svdcmp(a, c.m, c.n, w, v);
        // Singular values are never negative: the 1 x 1 matrix -2 must give 2, with the sign moved
        // into U or V.
        for (int j = 1; j <= c.n; j++)
            EXPECT_GE(w[j], 0.0f) << c.name << " w[" << j << "]";

        // The case name prefixes its arrays and closes the check line, which ties the two together
        // in the reference file.
        const QString name = QString::fromLatin1(c.name);
        reference.addArray(name + ".A", c.m, c.n, oneBased(original));
        reference.addArray(name + ".U", c.m, c.n, oneBased(a));
        reference.addArray(name + ".W", 1, c.n, oneBasedRow(w));
        reference.addArray(name + ".V", c.n, c.n, oneBased(v));
        reference.addCheck("svd " + name);
        free_vector(w, 1, c.n);
        free_matrix(v, 1, c.n, 1, c.n);
        free_matrix(original, 1, c.m, 1, c.n);
        free_matrix(a, 1, c.m, 1, c.n);
    }
    reference.verify();
}

TEST(Svdcmp, LeavesSingularValuesUnsorted) {
    // A diagonal matrix is already decomposed; its values must come back where they stand.
    float** a = matrix(1, 3, 1, 3);
    float** v = matrix(1, 3, 1, 3);
    float* w = vector(1, 3);
    // Deliberately neither rising nor falling: a routine that sorted would return 5, 3, 1. Code
    // that needs the largest value must search w for it.
    const float diagonal[] = {1.0f, 5.0f, 3.0f};
    for (int i = 1; i <= 3; i++)
        for (int j = 1; j <= 3; j++)
            a[i][j] = i == j ? diagonal[i - 1] : 0.0f;
    svdcmp(a, 3, 3, w, v);
    EXPECT_FLOAT_EQ(w[1], 1.0f);
    EXPECT_FLOAT_EQ(w[2], 5.0f);
    EXPECT_FLOAT_EQ(w[3], 3.0f);
    free_vector(w, 1, 3);
    free_matrix(v, 1, 3, 1, 3);
    free_matrix(a, 1, 3, 1, 3);
}

TEST(SvdFit, MatchesWeightedLeastSquaresOfNumpy) {
    struct Case {
        const char* name;
        int ndata;
        int ma;
        int zeroColumn;      // one-based basis column that is all zero, 0 for none
        int dependentColumn; // one-based basis column that is the sum of columns 2 and 3, 0 for none
        bool unitWeights;
    };
    // With four points for four parameters the fit can pass through the points, so chi-square
    // comes down to rounding. The zero and dependent columns make the design singular in two ways:
    // a parameter without influence, and one that others can replace.
    const std::vector<Case> cases = {
        {"unit_weights", 30, 4, 0, 0, true},
        {"varying_weights", 40, 5, 0, 0, false},
        {"zero_basis_column", 25, 4, 3, 0, false},
        {"dependent_basis_column", 30, 5, 0, 5, false},
        {"as_many_points_as_parameters", 4, 4, 0, 0, false},
    };
    LinalgReferenceFile reference;
    unsigned seed = 11;
    for (const Case& c : cases) {
        std::mt19937 engine(seed++);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        // Zero-based, unlike the vectors beside it: point i has its basis values in row i - 1.
        float** design = matrix(0, c.ndata - 1, 0, c.ma - 1);
        float* x = vector(1, c.ndata);
        float* y = vector(1, c.ndata);
        float* sig = vector(1, c.ndata);
        for (int i = 1; i <= c.ndata; i++) {
            // The abscissa is just the point number, from which designMatrixRow finds the row of
            // the design.
            x[i] = static_cast<float>(i);
            // uniform + 1 runs from 0 to 2, so the errors lie between 0.5 and 2 and are never 0.
            sig[i] = c.unitWeights ? 1.0f : 0.5f + 0.75f * (uniform(engine) + 1.0f);
            float signal = 0.0f;
            for (int j = 0; j < c.ma; j++) {
                float value = j == 0 ? 1.0f : (j + 1 == c.zeroColumn ? 0.0f : uniform(engine));
                // Columns 2 and 3 stand at indices 1 and 2 and are already filled when the
                // dependent column, the fifth, is reached. The number drawn for it above is
                // discarded.
                if (j + 1 == c.dependentColumn)
                    value = design[i - 1][1] + design[i - 1][2];
                design[i - 1][j] = value;
                // The true parameters are 1, 2, 3 and so on, blurred below by noise of at most
                // 0.1.
                signal += static_cast<float>(j + 1) * value;
            }
            y[i] = signal + 0.1f * uniform(engine);
        }
        float* a = vector(1, c.ma);
        float** u = matrix(1, c.ndata, 1, c.ma);
        float** v = matrix(1, c.ma, 1, c.ma);
        float* w = vector(1, c.ma);
        float** covariance = matrix(1, c.ma, 1, c.ma);
        // A sum of squares cannot be negative, so a chi-square that was not written shows.
        float chisq = -1.0f;
        // Set before the fit, because designMatrixRow reads the matrix through this pointer, and
        // cleared afterwards so that it does not outlive the matrix freed below.
        currentDesignMatrix = design;
        svdFit(x, y, sig, c.ndata, a, c.ma, u, v, w, chisq, designMatrixRow);
        currentDesignMatrix = nullptr;
        // Works from the v and w that the fit has just filled, so it has to follow it.
        svdCovariance(v, c.ma, w, covariance);

        if (c.zeroColumn) {
            // The range covers w[1] to w[ma]. The singular value of the empty column must be
            // exactly 0, not merely small, and no other may be zeroed with it.
            EXPECT_EQ(std::count(w + 1, w + c.ma + 1, 0.0f), 1) << c.name;
            float largest = 0.0f;
            for (int j = 1; j <= c.ma; j++)
                largest = std::max(largest, std::fabs(a[j]));
            // The data say nothing about this parameter. The solution of least norm gives it 0,
            // checked relative to the largest parameter to leave room for rounding.
            EXPECT_LE(std::fabs(a[c.zeroColumn]), 1e-6f * largest) << c.name;
        }

        const QString name = QString::fromLatin1(c.name);
        reference.addArray(name + ".D", c.ndata, c.ma, zeroBased(design));
        reference.addArray(name + ".Y", 1, c.ndata, oneBasedRow(y));
        reference.addArray(name + ".SIG", 1, c.ndata, oneBasedRow(sig));
        reference.addArray(name + ".A", 1, c.ma, oneBasedRow(a));
        // A single number is handed over as a 1 x 1 matrix.
        reference.addArray(name + ".CHISQ", 1, 1, [chisq](int, int) { return chisq; });
        reference.addArray(name + ".U", c.ndata, c.ma, oneBased(u));
        reference.addArray(name + ".W", 1, c.ma, oneBasedRow(w));
        reference.addArray(name + ".V", c.ma, c.ma, oneBased(v));
        reference.addArray(name + ".COV", c.ma, c.ma, oneBased(covariance));
        reference.addCheck("lstsq " + name);

        free_matrix(covariance, 1, c.ma, 1, c.ma);
        free_vector(w, 1, c.ma);
        free_matrix(v, 1, c.ma, 1, c.ma);
        free_matrix(u, 1, c.ndata, 1, c.ma);
        free_vector(a, 1, c.ma);
        free_vector(sig, 1, c.ndata);
        free_vector(y, 1, c.ndata);
        free_vector(x, 1, c.ndata);
        free_matrix(design, 0, c.ndata - 1, 0, c.ma - 1);
    }
    reference.verify();
}

TEST(BasisCallbacks, ReadTheRowNamedByTheTruncatedAbscissa) {
    const int rows = 4;
    const int cols = 3;
    float** designs[4];
    // Each entry spells out its place: 212 is matrix 2, row 1, column 2. A callback that reads the
    // wrong matrix, row or column therefore returns a visibly different number.
    for (int k = 0; k < 4; k++) {
        designs[k] = matrix(0, rows - 1, 0, cols - 1);
        for (int i = 0; i < rows; i++)
            for (int j = 0; j < cols; j++)
                designs[k][i][j] = static_cast<float>(100 * k + 10 * i + j);
    }
    // Matrices 1 to 3 are reached through the document and matrix 0 through currentDesignMatrix,
    // so each callback has a source of its own.
    ReducedDesignMatrices document;
    document.reducedDesignMatrix1 = designs[1];
    document.reducedDesignMatrix2 = designs[2];
    document.reducedDesignMatrix3 = designs[3];
    currentDesignMatrix = designs[0];
    currentDocumentDesigns = &document;

    struct Case {
        const char* name;
        BasisFunction callback;
        int source;
    };
    const std::vector<Case> cases = {
        {"current design matrix", designMatrixRow, 0},
        {"document design 1", docDesignMatrix1Row, 1},
        {"document design 2", docDesignMatrix2Row, 2},
        {"document design 3", docDesignMatrix3Row, 3},
    };
    struct Abscissa {
        float x;
        int row;
    };
    // The abscissa is cut to a whole number and lowered by one: 3.7 becomes 3 and names row 2,
    // where rounding would have named row 3. 4.0 names the last of the four rows.
    const std::vector<Abscissa> abscissae = {{1.0f, 0}, {3.7f, 2}, {4.0f, 3}};
    for (const Case& c : cases) {
        for (const Abscissa& at : abscissae) {
            // One element more than there are columns, since the callbacks write from afunc[1] to
            // afunc[cols].
            float afunc[cols + 1] = {};
            c.callback(at.x, afunc, cols);
            for (int j = 1; j <= cols; j++)
                EXPECT_EQ(afunc[j], designs[c.source][at.row][j - 1]) << c.name << " x=" << at.x << " j=" << j;
        }
    }
    // Cleared before the matrices are freed, and document is local to this test as well.
    currentDesignMatrix = nullptr;
    currentDocumentDesigns = nullptr;
    for (float** design : designs)
        free_matrix(design, 0, rows - 1, 0, cols - 1);
}

TEST(PseudoInverse, MatchesNumpyAndLeavesInputAlone) {
    struct Case {
        const char* name;
        int n;
        std::function<float(int, int)> entry; // zero-based
    };
    // X^T X of a 10 x 4 integer design whose last column is the sum of the first two: exactly singular.
    const auto singularNormalMatrix = [] {
        // The entries are small integers, at most 6 in size, so a sum of ten products stays within
        // 360 and is exact in float. The matrix is thus singular without any rounding to blur it.
        std::mt19937 engine(21);
        std::uniform_int_distribution<int> small(-3, 3);
        auto product = std::make_shared<std::vector<float>>(16, 0.0f);
        for (int t = 0; t < 10; t++) {
            int row[4] = {small(engine), small(engine), small(engine), 0};
            row[3] = row[0] + row[1];
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 4; j++)
                    (*product)[i * 4 + j] += static_cast<float>(row[i] * row[j]);
        }
        // The shared_ptr is captured by value, so the sums outlive this function and copies of the
        // entry function share them.
        return [product](int i, int j) { return (*product)[i * 4 + j]; };
    };
    // Adding 4 puts the diagonal between 3 and 5 while the three other entries of a row add up to
    // at most 3 in size, which keeps the matrix regular.
    const auto regular = [] {
        auto f = uniformEntries(22, 1.0f);
        return [f](int i, int j) { return f(i, j) + (i == j ? 4.0f : 0.0f); };
    };
    // The rank one rows are 2 3 4, 4 6 8 and 6 9 12, multiples of each other. The matrix is not
    // symmetric, so a transposed inverse would show.
    const std::vector<Case> cases = {
        {"regular", 4, regular()},
        {"singular_normal_matrix", 4, singularNormalMatrix()},
        {"one_by_one", 1, [](int, int) { return -0.25f; }},
        {"rank_one", 3, [](int i, int j) { return static_cast<float>((i + 1) * (j + 2)); }},
        {"zero", 3, [](int, int) { return 0.0f; }}, // the script demands exact zeros here
    };
    LinalgReferenceFile reference;
    for (const Case& c : cases) {
        float** A = matrix(0, c.n - 1, 0, c.n - 1);
        float** original = matrix(0, c.n - 1, 0, c.n - 1);
        float** inverse = matrix(0, c.n - 1, 0, c.n - 1);
        // Stored twice from one call of entry, because the regular case draws a new number on each
        // call.
        for (int i = 0; i < c.n; i++)
            for (int j = 0; j < c.n; j++)
                original[i][j] = A[i][j] = c.entry(i, j);
        // True is expected for the singular and zero matrices too: a missing ordinary inverse is
        // not a failure here.
        EXPECT_TRUE(pseudoInverse(A, inverse, c.n)) << c.name;
        for (int i = 0; i < c.n; i++)
            for (int j = 0; j < c.n; j++)
                EXPECT_EQ(A[i][j], original[i][j]) << c.name << " input changed at " << i << "," << j;

        const QString name = QString::fromLatin1(c.name);
        reference.addArray(name + ".A", c.n, c.n, zeroBased(original));
        reference.addArray(name + ".AINV", c.n, c.n, zeroBased(inverse));
        reference.addCheck("pinv " + name);
        free_matrix(inverse, 0, c.n - 1, 0, c.n - 1);
        free_matrix(original, 0, c.n - 1, 0, c.n - 1);
        free_matrix(A, 0, c.n - 1, 0, c.n - 1);
    }
    reference.verify();
}

using DoubleRows = std::vector<std::vector<double>>;

// Copies the rows into a new one-based matrix that the caller frees with the bounds 1..n and 1..m.
// The width is taken from the first row, so there must be at least one and the others must be as
// long.
double** toDmatrix(const DoubleRows& rows) {
    const int n = static_cast<int>(rows.size());
    const int m = static_cast<int>(rows[0].size());
    double** a = dmatrix(1, n, 1, m);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= m; j++)
            a[i][j] = rows[i - 1][j - 1];
    return a;
}

// An n x n system larger than the solver keeps on its stack, whose first row must be swapped away.
DoubleRows largeSystem(int n) {
    DoubleRows a(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n)));
    // The other entries lie between -2 and 2 and the diagonal is 3n, so for n = 20 it is 60
    // against at most 38 for the rest of a row. Only the first row breaks this, with 0 on the
    // diagonal.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            a[static_cast<size_t>(i)][static_cast<size_t>(j)] =
                i == j ? (i == 0 ? 0.0 : 3.0 * n) : (i * 7 + j * 3) % 5 - 2;
    return a;
}

TEST(Gaussj, InvertsAndSolves) {
    struct Case {
        const char* name;
        DoubleRows a;
        DoubleRows b;
    };
    const std::vector<Case> cases = {
        {"zero diagonal needs pivoting", {{0, 2, 1}, {1, 1, 0}, {2, 0, 3}}, {{1, 0}, {2, 1}, {3, -1}}},
        {"one by one", {{4}}, {{2}}},
        {"general 4 x 4",
         {{2, -1, 0, 3}, {1, 5, -2, 0}, {0, 3, 4, 1}, {-1, 0, 2, 6}},
         {{1, 2, 3}, {0, -1, 4}, {5, 0, 1}, {2, 2, 2}}},
        {"no right-hand side", {{1, 2}, {3, 4}}, {}},
        {"twenty unknowns", largeSystem(20), DoubleRows(20, std::vector<double>{1.0, -2.0})},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.a.size());
        // m = 0 asks for the inverse alone.
        const int m = c.b.empty() ? 0 : static_cast<int>(c.b[0].size());
        double** a = toDmatrix(c.a);
        // Without a right-hand side b still gets one column, so that a real matrix is passed
        // although none of it is to be used.
        double** b = m ? toDmatrix(c.b) : dmatrix(1, n, 1, 1);
        // Afterwards a holds the inverse and b the solutions, so the products below take the
        // matrix from the untouched c.a.
        ASSERT_TRUE(gaussjChecked(a, n, b, m)) << c.name;
        for (int i = 1; i <= n; i++) {
            for (int j = 1; j <= n; j++) {
                double product = 0.0;
                for (int k = 1; k <= n; k++)
                    product += c.a[i - 1][k - 1] * a[k][j];
                // Row i of the matrix times column j of the inverse must give the identity. This
                // also shows whether the column swaps made while pivoting were undone.
                EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-12) << c.name << " A * inverse at " << i << "," << j;
            }
            for (int j = 1; j <= m; j++) {
                double product = 0.0;
                for (int k = 1; k <= n; k++)
                    product += c.a[i - 1][k - 1] * b[k][j];
                EXPECT_NEAR(product, c.b[i - 1][j - 1], 1e-12) << c.name << " A * X at " << i << "," << j;
            }
        }
        // The lower limit of 1 repeats the single column allocated when there is no right-hand
        // side.
        free_dmatrix(b, 1, n, 1, std::max(m, 1));
        free_dmatrix(a, 1, n, 1, n);
    }
}

struct SingularCase {
    const char* name;
    DoubleRows a;
    // Text with which the unchecked gaussj ends the process for this matrix.
    const char* message;
};

const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Equal rows cancel during elimination and leave no pivot but 0, as in the zero matrix.
// Comparisons with NaN are false, so a search for the largest entry finds none at all, and that
// case expects a message of its own.
const std::vector<SingularCase> singularCases = {
    {"two equal rows", {{2, 1, 4}, {1, 3, 1}, {2, 1, 4}}, "gaussj: Singular Matrix-2"},
    {"zero matrix", {{0, 0}, {0, 0}}, "gaussj: Singular Matrix-2"},
    {"nothing but NaN", {{notANumber, notANumber}, {notANumber, notANumber}}, "gaussj: Singular Matrix-1"},
};

TEST(Gaussj, CheckedFormReportsSingularMatrix) {
    for (const SingularCase& c : singularCases) {
        const int n = static_cast<int>(c.a.size());
        double** a = toDmatrix(c.a);
        double** b = dmatrix(1, n, 1, 1);
        for (int i = 1; i <= n; i++)
            b[i][1] = 1.0;
        // Only the return value counts here: a failed call leaves no result to compare in a and b.
        EXPECT_FALSE(gaussjChecked(a, n, b, 1)) << c.name;
        free_dmatrix(b, 1, n, 1, 1);
        free_dmatrix(a, 1, n, 1, n);
    }
}

TEST(GaussjDeathTest, SingularMatrixEndsProcessThroughNrerror) {
    for (const SingularCase& c : singularCases) {
        const int n = static_cast<int>(c.a.size());
        // The statement runs in a child process that ends inside gaussj, so the matrices are not
        // freed. The parent checks the exit code and the message printed to stderr.
        EXPECT_EXIT(
            {
                double** a = toDmatrix(c.a);
                double** b = dmatrix(1, n, 1, 1);
                gaussj(a, n, b, 0);
            },
            ::testing::ExitedWithCode(1), nrerrorPattern(c.message))
            << c.name;
    }
}

TEST(ExpandCovariance, SpreadsFittedBlockOverFreeParameters) {
    struct Case {
        const char* name;
        // Any nonzero value marks a fitted parameter, as the 3 in one of the cases shows.
        std::vector<int> ia; // one flag per parameter
    };
    const std::vector<Case> cases = {
        {"all parameters fitted", {1, 1, 1, 1}},
        {"first and third fitted", {1, 0, 1, 0}},
        {"middle and last fitted", {0, 1, 1, 0, 1}},
        {"only the last fitted", {0, 0, 3}},
        {"none fitted", {0, 0}},
    };
    for (const Case& c : cases) {
        const int ma = static_cast<int>(c.ia.size());
        std::vector<int> positions; // one-based positions of the fitted parameters
        for (int j = 1; j <= ma; j++)
            if (c.ia[j - 1])
                positions.push_back(j);
        const int mfit = static_cast<int>(positions.size());

        // On entry the covariances of the mfit fitted parameters stand packed in the upper left
        // corner; the call spreads them in place over the full ma x ma matrix.
        double** covar = dmatrix(1, ma, 1, ma);
        // Not symmetric, so that a row mixed up with a column shows; outside the block stands junk.
        for (int i = 1; i <= ma; i++)
            for (int j = 1; j <= ma; j++)
                covar[i][j] = (i <= mfit && j <= mfit) ? 10.0 * i + j : -99.0;
        std::vector<int> ia(c.ia);
        // A dummy goes in front, so that ia[1] is the flag of the first parameter.
        ia.insert(ia.begin(), 0); // one-based
        expandCovariance(covar, ma, ia.data(), mfit);

        for (int i = 1; i <= ma; i++) {
            for (int j = 1; j <= ma; j++) {
                // With flags 1, 0, 1, 0 the fitted positions are 1 and 3: packed entry 12 moves to
                // row 1, column 3, entry 21 to row 3, column 1, and 22 to row 3, column 3. Rows
                // and columns of parameters held fixed must be 0, so the junk has to be
                // overwritten, throughout the matrix when none is fitted.
                double expected = 0.0;
                for (int p = 0; p < mfit; p++)
                    for (int q = 0; q < mfit; q++)
                        if (positions[p] == i && positions[q] == j)
                            expected = 10.0 * (p + 1) + (q + 1);
                EXPECT_EQ(covar[i][j], expected) << c.name << " at " << i << "," << j;
            }
        }
        free_dmatrix(covar, 1, ma, 1, ma);
    }
}

} // namespace
