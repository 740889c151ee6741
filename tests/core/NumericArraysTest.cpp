/*
 * Checks the layout, index ranges and failure behaviour of allocators for vectors, matrices and
 * three-index tensors whose index bounds the caller chooses. Layout is checked by comparing
 * element addresses with computed offsets and by writing through the index pointers, and each
 * block is released with the bounds it was allocated with. Oversized requests run in death tests,
 * which compare the process's exit code and error text with nrerrorPattern.
 */
#include "core/NumericArrays.h"
#include "core/NrerrorPattern.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

// Both ends are inclusive and may be negative: {-2, 1, 3, 5} means 4 rows of 3 columns.
struct Bounds {
    int rowLow;
    int rowHigh;
    int colLow;
    int colHigh;
};

// Every element (i, j) must sit at row-major offset (i - rowLow) * ncol + (j - colLow) from the
// first element, and writing through the row pointers must be readable as one dense block.
template <typename T> void expectDenseRowMajor(T** m, const Bounds& b, const char* name) {
    const int ncol = b.colHigh - b.colLow + 1;
    // The block starts at the lowest valid indices; m[0][0] may lie outside the bounds.
    const T* first = &m[b.rowLow][b.colLow];
    for (int i = b.rowLow; i <= b.rowHigh; i++) {
        for (int j = b.colLow; j <= b.colHigh; j++) {
            // With bounds {-2, 1, 3, 5}, element (0, 4) is at 2 * 3 + 1 = 7. The offset is also
            // stored as the element's value, for the second pass to read back.
            const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(i - b.rowLow) * ncol + (j - b.colLow);
            EXPECT_EQ(&m[i][j] - first, offset) << name << " at " << i << "," << j;
            m[i][j] = static_cast<T>(offset);
        }
    }
    const int count = (b.rowHigh - b.rowLow + 1) * ncol;
    // Reading through the first element's pointer alone must yield 0, 1, 2 and so on, which shows
    // that no two elements overlap and no gaps separate the rows.
    for (int k = 0; k < count; k++)
        EXPECT_EQ(first[k], static_cast<T>(k)) << name << " element " << k;
}

TEST(NumericArrays, MatricesAreOneDenseRowMajorBlock) {
    const std::vector<std::pair<const char*, Bounds>> cases = {
        {"one-based 3 x 4", {1, 3, 1, 4}},
        {"zero-based 2 x 5", {0, 1, 0, 4}},
        {"negative and offset bounds", {-2, 1, 3, 5}},
        {"single element", {7, 7, -3, -3}},
        {"one row", {1, 1, 1, 6}},
    };
    for (const auto& [name, b] : cases) {
        float** m = matrix(b.rowLow, b.rowHigh, b.colLow, b.colHigh);
        expectDenseRowMajor(m, b, name);
        free_matrix(m, b.rowLow, b.rowHigh, b.colLow, b.colHigh);
        double** d = dmatrix(b.rowLow, b.rowHigh, b.colLow, b.colHigh);
        expectDenseRowMajor(d, b, name);
        free_dmatrix(d, b.rowLow, b.rowHigh, b.colLow, b.colHigh);
    }
}

TEST(NumericArrays, ZeroBasedMatrixDataStartAtFirstRow) {
    // The loop runs past the end of row 0 on purpose: 12 values written through m[0] must fill all
    // three rows, so m[2][3] holds 2 * 4 + 3 = 11.
    float** m = matrix(0, 2, 0, 3);
    for (int k = 0; k < 12; k++)
        m[0][k] = static_cast<float>(k);
    EXPECT_EQ(m[2][3], 11.0f);
    EXPECT_EQ(m[1][0], 4.0f);
    EXPECT_EQ(m[2] - m[1], 4);
    free_matrix(m, 0, 2, 0, 3);
}

TEST(NumericArrays, F3tensorIsDenseInIjkOrder) {
    struct Case {
        const char* name;
        int lows[3];
        int highs[3];
    };
    const std::vector<Case> cases = {
        {"one-based 2 x 3 x 4", {1, 1, 1}, {2, 3, 4}},
        {"mixed bounds", {0, 2, -1}, {2, 3, 1}},
        {"single slab", {1, 1, 1}, {1, 4, 2}},
    };
    for (const Case& c : cases) {
        float*** t = f3tensor(c.lows[0], c.highs[0], c.lows[1], c.highs[1], c.lows[2], c.highs[2]);
        // Only the extents of the second and third index enter the offset; the first merely counts
        // slabs.
        const int ncol = c.highs[1] - c.lows[1] + 1;
        const int ndep = c.highs[2] - c.lows[2] + 1;
        const float* first = &t[c.lows[0]][c.lows[1]][c.lows[2]];
        for (int i = c.lows[0]; i <= c.highs[0]; i++) {
            for (int j = c.lows[1]; j <= c.highs[1]; j++) {
                for (int k = c.lows[2]; k <= c.highs[2]; k++) {
                    // For the mixed bounds, ncol is 2 and ndep is 3, so element (1, 3, 0) is at (1
                    // * 2 + 1) * 3 + 1 = 10.
                    const std::ptrdiff_t offset =
                        (static_cast<std::ptrdiff_t>(i - c.lows[0]) * ncol + (j - c.lows[1])) * ndep + (k - c.lows[2]);
                    EXPECT_EQ(&t[i][j][k] - first, offset) << c.name << " at " << i << "," << j << "," << k;
                    t[i][j][k] = 1.0f; // every element is writable (the sanitizer build checks the block)
                }
            }
        }
        free_f3tensor(t, c.lows[0], c.highs[0], c.lows[1], c.highs[1], c.lows[2], c.highs[2]);
    }
}

TEST(NumericArrays, VectorsCoverExactlyTheirRange) {
    // The sanitizer build frees v + nl: a block with a spare element in front would fail there.
    float* v = vector(1, 5);
    // Inclusive bounds make this six elements, and lvector(0, 0) below makes one.
    int* iv = ivector(-3, 2);
    int32_t* lv = lvector(0, 0);
    double* dv = dvector(10, 12);
    for (int i = 1; i <= 5; i++)
        v[i] = static_cast<float>(i);
    for (int i = -3; i <= 2; i++)
        iv[i] = i;
    lv[0] = INT32_MIN;
    for (int i = 10; i <= 12; i++)
        dv[i] = i * 0.5;
    // These sums read both ends of a range: 5 + 1 and -3 + 2.
    EXPECT_EQ(v[5] + v[1], 6.0f);
    EXPECT_EQ(iv[-3] + iv[2], -1);
    EXPECT_EQ(lv[0], INT32_MIN);
    EXPECT_EQ(dv[12], 6.0);
    static_assert(sizeof(*lv) == 4, "long vectors hold 32-bit integers");
    free_dvector(dv, 10, 12);
    // free_vector serves the float, int and int32_t vectors here, while the double vector has its
    // own free_dvector.
    free_vector(lv, 0, 0);
    free_vector(iv, -3, 2);
    free_vector(v, 1, 5);
}

#if defined(__SANITIZE_ADDRESS__)
// Built only under AddressSanitizer, which stops the process at the bad store. The volatile
// qualifier keeps the compiler from dropping a write whose value is not read.
TEST(NumericArraysDeathTest, ElementBeforeOneBasedVectorIsOutsideTheBlock) {
    EXPECT_DEATH(
        {
            volatile float* v = vector(1, 4);
            v[0] = 1.0f;
        },
        "heap-buffer-overflow");
}
#endif

// Besides single ranges that are too long, some cases have modest bounds whose product is too
// large: 100000 x 100000 asks for 10^10 elements. The number in a message tells which allocation
// step failed, so in "matrix data" the row pointers must succeed first. The dmatrix cases expect
// messages that name matrix().
TEST(NumericArraysDeathTest, AllocationFailureEndsProcessWithItsMessage) {
    struct Case {
        const char* name;
        std::function<void()> allocate;
        const char* message;
    };
    // Requests of 2^31 elements or more are refused before they reach the heap.
    const std::vector<Case> cases = {
        {"vector", [] { vector(0, INT_MAX); }, "allocation failure in vector()"},
        {"ivector", [] { ivector(-1, INT_MAX - 1); }, "allocation failure in ivector()"},
        {"lvector", [] { lvector(INT_MIN, 0); }, "allocation failure in lvector()"},
        {"dvector", [] { dvector(INT_MIN, INT_MAX); }, "allocation failure in dvector()"},
        {"matrix row pointers", [] { matrix(INT_MIN, INT_MAX, 1, 1); }, "allocation failure 1 in matrix()"},
        {"matrix data", [] { matrix(1, 100000, 1, 100000); }, "allocation failure 2 in matrix()"},
        {"dmatrix row pointers", [] { dmatrix(0, INT_MAX, 1, 2); }, "allocation failure 1 in matrix()"},
        {"dmatrix data", [] { dmatrix(1, 100000, 1, 100000); }, "allocation failure 2 in matrix()"},
        {"f3tensor top pointers", [] { f3tensor(0, INT_MAX, 1, 1, 1, 1); }, "allocation failure 1 in f3tensor()"},
        {"f3tensor row pointers", [] { f3tensor(1, 100000, 1, 100000, 1, 1); }, "allocation failure 2 in f3tensor()"},
        {"f3tensor floats", [] { f3tensor(1, 1000, 1, 1000, 1, 10000); }, "allocation failure 3 in f3tensor()"},
    };
    // The allocation runs in the death test's child process, so its exit with code 1 leaves this
    // loop free to go on to the next case.
    for (const Case& c : cases)
        EXPECT_EXIT(c.allocate(), ::testing::ExitedWithCode(1), nrerrorPattern(c.message)) << c.name;
}

} // namespace
