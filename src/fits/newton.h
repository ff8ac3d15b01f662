// What the fits' Newton steps share: rows in fixed chunks, the linear
// predictor and the weighted cross-products of a chunk in a fixed order of
// sums, and the Cholesky solve of the small system. Include after
// fp_strict.h.
#ifndef QUORVANE_NEWTON_H
#define QUORVANE_NEWTON_H

#include <vector>

#include "vector_units.h"

namespace quorvane {

// Rows are summed in chunks of this many, each chunk's sums added in chunk
// order: the same bits on any number of threads.
constexpr int chunk_rows = 4096;

// The rows of a chunk, lo to lo + m - 1, of the n x p column-major z, seen
// as x = (1, z): column 0 the constant 1 (from `ones`, at least m entries).
struct ChunkRows {
    const double* z;
    int n, p, lo, m;
    const double* ones;
    const double* column(int j) const
    {
        return j == 0 ? ones : z + static_cast<size_t>(j - 1) * n + lo;
    }
};

// eta = x b over the chunk's rows: b[0], then each column's term in turn,
// the same bits on whichever vector unit serves it, up to `widest`
void linear_predictor(const ChunkRows& x, const std::vector<double>& b, double* eta,
                      VectorUnit widest = VectorUnit::avx512);

// The upper triangle of h = sum_i v_i x_i x_i' (q x q, entry (j, k) at
// j q + k for k >= j) and g = sum_i r_i x_i over the chunk's rows, q = p + 1;
// xw: m doubles of scratch. Each sum has the same order, and so the same
// bits, on whichever vector unit of the processor serves it, up to `widest`.
void cross_products(const ChunkRows& x, const double* v, const double* r, double* xw, double* h,
                    double* g, VectorUnit widest = VectorUnit::avx512);

// Solves h delta = g (g becomes delta) from the upper triangle of h; false
// when no ridge makes h positive definite.
bool cholesky_solve(std::vector<double> h, std::vector<double>& g, int q);

} // namespace quorvane

#endif
