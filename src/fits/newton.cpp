// The fits' shared Newton machinery: see newton.h.
#include "fp_strict.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "newton.h"
#include "pair.h"

namespace quorvane {
namespace {

// the ridge of a Newton step: none, then 1e-10, 1e-8, ..., 1 of the largest diagonal entry
constexpr int max_ridge_tries = 7;

// The four running sums of one column c over the rows i = 0, 1, 2, 3 mod 4
// (two pairs) in s, the rows left over after the last group of four, from
// `from` on, added to the first in turn; then (s0 + s1) + (s2 + s3).
double finish(Pair low, Pair high, const double* a, const double* c, int from, int m)
{
    double s[4];
    store(s, low);
    store(s + 2, high);
    for (int r = from; r < m; ++r) s[0] += a[r] * c[r];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// sum_i a_i c_i over m rows, in four running sums
double dot(const double* a, const double* c, int m)
{
    Pair low = {0, 0}, high = {0, 0};
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        low += load(a + i) * load(c + i);
        high += load(a + i + 2) * load(c + i + 2);
    }
    return finish(low, high, a, c, i, m);
}

// out[k] = sum_i a_i c_k[i] for four columns at once, reading a once for all
// four: the same sums, in the same order, as dot for each
void dot4(const double* a, const double* c0, const double* c1, const double* c2, const double* c3,
          int m, double* out)
{
    Pair l0 = {0, 0}, h0 = l0, l1 = l0, h1 = l0, l2 = l0, h2 = l0, l3 = l0, h3 = l0;
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        const Pair a01 = load(a + i), a23 = load(a + i + 2);
        l0 += a01 * load(c0 + i);
        h0 += a23 * load(c0 + i + 2);
        l1 += a01 * load(c1 + i);
        h1 += a23 * load(c1 + i + 2);
        l2 += a01 * load(c2 + i);
        h2 += a23 * load(c2 + i + 2);
        l3 += a01 * load(c3 + i);
        h3 += a23 * load(c3 + i + 2);
    }
    out[0] = finish(l0, h0, a, c0, i, m);
    out[1] = finish(l1, h1, a, c1, i, m);
    out[2] = finish(l2, h2, a, c2, i, m);
    out[3] = finish(l3, h3, a, c3, i, m);
}

// Entry (j, k) is sum (x_j v) x_k, each dot product in four running sums over
// the rows i = 0, 1, 2, 3 mod 4 added at the end: a fixed order, and four
// independent chains of additions instead of one.
void cross_products_pairs(const ChunkRows& x, const double* v, const double* r, double* xw,
                          double* h, double* g)
{
    const int q = x.p + 1, m = x.m;
    for (int j = 0; j < q; ++j) {
        const double* xj = x.column(j);
        g[j] = dot(r, xj, m);
        int i = 0;
        for (; i + 2 <= m; i += 2) store(&xw[i], load(xj + i) * load(&v[i]));
        if (i < m) xw[i] = xj[i] * v[i];
        double* row = &h[static_cast<size_t>(j) * q];
        int k = j;
        for (; k + 4 <= q; k += 4)
            dot4(xw, x.column(k), x.column(k + 1), x.column(k + 2), x.column(k + 3), m, row + k);
        for (; k < q; ++k) row[k] = dot(xw, x.column(k), m);
    }
}

#ifdef QUORVANE_X86_KERNELS
// The same sums where the processor has AVX2: the four running sums of an
// entry in one register (rows i..i+3), and the entries of two rows of h and
// four columns at once. The weighted column x_j v is formed as it is read,
// row by row (the same product as the stored one), and h is worked in
// blocks of columns, every pair of rows above a block in turn, so that the
// block's columns stay in the cache while the rows pass. Every entry sees
// the operations of dot, in its order: the same bits. An entry's four sums,
// with the rows left over after the last group of four (from `from` on)
// added to the first in turn, then (s0 + s1) + (s2 + s3), for a = xj v:
__attribute__((target("avx2"))) double finish_weighted(__m256d sums, const double* xj,
                                                       const double* v, const double* c,
                                                       int from, int m)
{
    double s[4];
    _mm256_storeu_pd(s, sums);
    for (int r = from; r < m; ++r) s[0] += (xj[r] * v[r]) * c[r];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

__attribute__((target("avx2"))) inline __m256d weighted4(const double* xj, const double* v, int i)
{
    return _mm256_mul_pd(_mm256_loadu_pd(xj + i), _mm256_loadu_pd(v + i));
}

// sum_i (xj_i v_i) c_i
__attribute__((target("avx2"))) double wdot_avx2(const double* xj, const double* v,
                                                 const double* c, int m)
{
    __m256d s = _mm256_setzero_pd();
    int i = 0;
    for (; i + 4 <= m; i += 4)
        s = _mm256_add_pd(s, _mm256_mul_pd(weighted4(xj, v, i), _mm256_loadu_pd(c + i)));
    return finish_weighted(s, xj, v, c, i, m);
}

// out0[k] = sum_i (x0_i v_i) c_k[i] and out1[k] = sum_i (x1_i v_i) c_k[i], k = 0..3
__attribute__((target("avx2"))) void wdot2x4_avx2(const double* x0, const double* x1,
                                                  const double* v, const double* const c[4],
                                                  int m, double* out0, double* out1)
{
    __m256d s00 = _mm256_setzero_pd(), s01 = s00, s02 = s00, s03 = s00;
    __m256d s10 = s00, s11 = s00, s12 = s00, s13 = s00;
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        const __m256d a0 = weighted4(x0, v, i), a1 = weighted4(x1, v, i);
        __m256d c_ = _mm256_loadu_pd(c[0] + i);
        s00 = _mm256_add_pd(s00, _mm256_mul_pd(a0, c_));
        s10 = _mm256_add_pd(s10, _mm256_mul_pd(a1, c_));
        c_ = _mm256_loadu_pd(c[1] + i);
        s01 = _mm256_add_pd(s01, _mm256_mul_pd(a0, c_));
        s11 = _mm256_add_pd(s11, _mm256_mul_pd(a1, c_));
        c_ = _mm256_loadu_pd(c[2] + i);
        s02 = _mm256_add_pd(s02, _mm256_mul_pd(a0, c_));
        s12 = _mm256_add_pd(s12, _mm256_mul_pd(a1, c_));
        c_ = _mm256_loadu_pd(c[3] + i);
        s03 = _mm256_add_pd(s03, _mm256_mul_pd(a0, c_));
        s13 = _mm256_add_pd(s13, _mm256_mul_pd(a1, c_));
    }
    const __m256d first[4] = {s00, s01, s02, s03}, second[4] = {s10, s11, s12, s13};
    for (int k = 0; k < 4; ++k) {
        out0[k] = finish_weighted(first[k], x0, v, c[k], i, m);
        out1[k] = finish_weighted(second[k], x1, v, c[k], i, m);
    }
}

// a times the four rows at c, in both halves
__attribute__((target("avx512f,avx2"))) inline __m512d times_rows(__m512d a, const double* c)
{
    return _mm512_mul_pd(a, _mm512_maskz_broadcast_f64x4(0xFF, _mm256_loadu_pd(c)));
}

// Where the processor has AVX-512: eight columns k at once, each entry pair
// (j, k), (j + 1, k) in one register (the four running sums of each, rows
// i..i+3, side by side), so that a column's four rows, loaded once into both
// halves, serve both products. out0[k] and out1[k] as wdot2x4_avx2's, for
// k = 0..7.
__attribute__((target("avx512f,avx2"))) void wdot2x8_avx512(const double* x0, const double* x1,
                                                            const double* v,
                                                            const double* const c[8], int m,
                                                            double* out0, double* out1)
{
    // eight named sums, so that they stay in registers
    __m512d s0 = _mm512_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0,
            s7 = s0;
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        const __m256d vi = _mm256_loadu_pd(v + i);
        // (x0 v) in the lower half, (x1 v) in the upper (the masked forms
        // leave no lane undefined)
        const __m512d a = _mm512_mask_broadcast_f64x4(
            _mm512_maskz_broadcast_f64x4(0x0F, _mm256_mul_pd(_mm256_loadu_pd(x0 + i), vi)), 0xF0,
            _mm256_mul_pd(_mm256_loadu_pd(x1 + i), vi));
        s0 = _mm512_add_pd(s0, times_rows(a, c[0] + i));
        s1 = _mm512_add_pd(s1, times_rows(a, c[1] + i));
        s2 = _mm512_add_pd(s2, times_rows(a, c[2] + i));
        s3 = _mm512_add_pd(s3, times_rows(a, c[3] + i));
        s4 = _mm512_add_pd(s4, times_rows(a, c[4] + i));
        s5 = _mm512_add_pd(s5, times_rows(a, c[5] + i));
        s6 = _mm512_add_pd(s6, times_rows(a, c[6] + i));
        s7 = _mm512_add_pd(s7, times_rows(a, c[7] + i));
    }
    const __m512d s[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    for (int k = 0; k < 8; ++k) {
        out0[k] = finish_weighted(_mm512_maskz_extractf64x4_pd(0x0F, s[k], 0), x0, v, c[k], i, m);
        out1[k] = finish_weighted(_mm512_maskz_extractf64x4_pd(0x0F, s[k], 1), x1, v, c[k], i, m);
    }
}

// With wide, the processor has AVX-512 too. (The kernels it calls carry
// their targets: this code itself runs on any processor.)
template <bool wide>
void cross_products_blocks(const ChunkRows& x, const double* v, const double* r, double* h,
                           double* g)
{
    const int q = x.p + 1, m = x.m, width = wide ? 8 : 4;
    auto entry = [&](int j, int k) -> double* { return &h[static_cast<size_t>(j) * q + k]; };
    // g as a weighted sum with weights 1: r_i 1 is r_i, the same products
    for (int j = 0; j < q; ++j) g[j] = wdot_avx2(r, x.ones, x.column(j), m);
    for (int k0 = 0; k0 < q; k0 += width) {
        const int k1 = std::min(q, k0 + width);
        // the pairs of rows above the block, whole
        for (int j = 0; j + 1 < k0; j += 2) {
            const double *x0 = x.column(j), *x1 = x.column(j + 1);
            int k = k0;
            if (wide && k1 - k == 8) {
                const double* c[8];
                for (int l = 0; l < 8; ++l) c[l] = x.column(k + l);
                wdot2x8_avx512(x0, x1, v, c, m, entry(j, k), entry(j + 1, k));
                k += 8;
            }
            for (; k + 4 <= k1; k += 4) {
                const double* c[4] = {x.column(k), x.column(k + 1), x.column(k + 2),
                                      x.column(k + 3)};
                wdot2x4_avx2(x0, x1, v, c, m, entry(j, k), entry(j + 1, k));
            }
            for (; k < k1; ++k) {
                *entry(j, k) = wdot_avx2(x0, v, x.column(k), m);
                *entry(j + 1, k) = wdot_avx2(x1, v, x.column(k), m);
            }
        }
        // the rows that reach into the block, from the diagonal on
        for (int j = k0; j < k1; ++j)
            for (int k = j; k < k1; ++k) *entry(j, k) = wdot_avx2(x.column(j), v, x.column(k), m);
    }
}

#endif

} // namespace

namespace {

// eta_i = eta_i + b_j x_ij, then the next column's term, over four columns
// at a time (one read and write of eta for four terms, four streams of rows
// in flight), pairs of rows at once
QUORVANE_INLINED_IN_KERNELS void add_four_terms(const double* const c[4], const double* bj,
                                                int from, int m, double* eta)
{
    for (int i = from; i < m; ++i) {
        double e = eta[i];
        e = e + bj[0] * c[0][i];
        e = e + bj[1] * c[1][i];
        e = e + bj[2] * c[2][i];
        e = e + bj[3] * c[3][i];
        eta[i] = e;
    }
}

void add_four_terms_pairs(const double* const c[4], const double* bj, int m, double* eta)
{
    const Pair b0 = both(bj[0]), b1 = both(bj[1]), b2 = both(bj[2]), b3 = both(bj[3]);
    int i = 0;
    for (; i + 2 <= m; i += 2) {
        Pair e = load(eta + i);
        e = e + b0 * load(c[0] + i);
        e = e + b1 * load(c[1] + i);
        e = e + b2 * load(c[2] + i);
        e = e + b3 * load(c[3] + i);
        store(eta + i, e);
    }
    add_four_terms(c, bj, i, m, eta);
}

#ifdef QUORVANE_X86_KERNELS
// the same, four rows at once
__attribute__((target("avx2"))) void add_four_terms_avx2(const double* const c[4],
                                                         const double* bj, int m, double* eta)
{
    const __m256d b0 = _mm256_set1_pd(bj[0]), b1 = _mm256_set1_pd(bj[1]),
                  b2 = _mm256_set1_pd(bj[2]), b3 = _mm256_set1_pd(bj[3]);
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        __m256d e = _mm256_loadu_pd(eta + i);
        e = _mm256_add_pd(e, _mm256_mul_pd(b0, _mm256_loadu_pd(c[0] + i)));
        e = _mm256_add_pd(e, _mm256_mul_pd(b1, _mm256_loadu_pd(c[1] + i)));
        e = _mm256_add_pd(e, _mm256_mul_pd(b2, _mm256_loadu_pd(c[2] + i)));
        e = _mm256_add_pd(e, _mm256_mul_pd(b3, _mm256_loadu_pd(c[3] + i)));
        _mm256_storeu_pd(eta + i, e);
    }
    add_four_terms(c, bj, i, m, eta);
}
#endif

} // namespace

void linear_predictor(const ChunkRows& x, const std::vector<double>& b, double* eta,
                      VectorUnit widest)
{
    const int m = x.m;
    std::fill(eta, eta + m, b[0]);
#ifdef QUORVANE_X86_KERNELS
    const bool avx2 = vector_unit(widest) != VectorUnit::pairs;
#else
    (void)widest;
#endif
    int j = 1;
    for (; j + 4 <= x.p + 1; j += 4) {
        const double* c[4] = {x.column(j), x.column(j + 1), x.column(j + 2), x.column(j + 3)};
#ifdef QUORVANE_X86_KERNELS
        if (avx2) {
            add_four_terms_avx2(c, &b[j], m, eta);
            continue;
        }
#endif
        add_four_terms_pairs(c, &b[j], m, eta);
    }
    for (; j <= x.p; ++j) {
        const double* col = x.column(j);
        const Pair bj = both(b[j]);
        int i = 0;
        for (; i + 2 <= m; i += 2) store(&eta[i], load(&eta[i]) + bj * load(col + i));
        if (i < m) eta[i] += b[j] * col[i];
    }
}

void cross_products(const ChunkRows& x, const double* v, const double* r, double* xw, double* h,
                    double* g, VectorUnit widest)
{
#ifdef QUORVANE_X86_KERNELS
    const VectorUnit unit = vector_unit(widest);
    if (unit == VectorUnit::avx512) return cross_products_blocks<true>(x, v, r, h, g);
    if (unit == VectorUnit::avx2) return cross_products_blocks<false>(x, v, r, h, g);
#endif
    cross_products_pairs(x, v, r, xw, h, g);
}

namespace {

// h = r' r with r upper, in place (the upper triangle of h, entry (k, j) at
// k q + j); false at a pivot that is not positive. Row by row: the pivot
// (k, k) from the rows above it, then the row's other entries, each
// r_kj = (h_kj - sum_{m < k} r_mk r_mj) / r_kk in the order of m. The entries
// of a row are independent and their terms lie side by side in the rows
// above, so that eight of them go at once, in pairs.
bool factor_in_place(std::vector<double>& h, int q)
{
    auto at = [&](int row, int col) -> double& { return h[static_cast<size_t>(row) * q + col]; };
    for (int k = 0; k < q; ++k) {
        double pivot = at(k, k);
        for (int m = 0; m < k; ++m) {
            const double r = at(m, k);
            pivot -= r * r;
        }
        if (!(pivot > 0)) return false;
        const double d = at(k, k) = std::sqrt(pivot);
        int j = k + 1;
        for (; j + 8 <= q; j += 8) {
            Pair s0 = load(&at(k, j)), s1 = load(&at(k, j + 2)), s2 = load(&at(k, j + 4)),
                 s3 = load(&at(k, j + 6));
            for (int m = 0; m < k; ++m) {
                const Pair r = both(at(m, k));
                const double* above = &at(m, j);
                s0 = s0 - r * load(above);
                s1 = s1 - r * load(above + 2);
                s2 = s2 - r * load(above + 4);
                s3 = s3 - r * load(above + 6);
            }
            const Pair dd = both(d);
            store(&at(k, j), s0 / dd);
            store(&at(k, j + 2), s1 / dd);
            store(&at(k, j + 4), s2 / dd);
            store(&at(k, j + 6), s3 / dd);
        }
        for (; j < q; ++j) {
            double s = at(k, j);
            for (int m = 0; m < k; ++m) s -= at(m, k) * at(m, j);
            at(k, j) = s / d;
        }
    }
    return true;
}

} // namespace

// Solves h delta = g by Cholesky (upper triangle of h); a ridge grows from
// 1e-10 of the largest diagonal entry, a hundredfold a try, while h is not
// positive definite, up to that entry: seven tries at most. A largest entry
// that is not a normal number ends the step: below 2^-1022 its weights have
// all underflowed (the ridge would round to 0 and never grow) and the fit
// has nothing more to say; an infinite one has no ridge to add.
bool cholesky_solve(std::vector<double> h, std::vector<double>& g, int q)
{
    double top = 0;
    for (int j = 0; j < q; ++j) top = std::max(top, h[static_cast<size_t>(j) * q + j]);
    if (!(top >= DBL_MIN && top <= DBL_MAX)) return false;
    const std::vector<double> original = h;
    double ridge = 0;
    for (int attempt = 0; attempt < max_ridge_tries && ridge <= top;
         ++attempt, ridge = ridge == 0 ? 1e-10 * top : ridge * 100) {
        h = original;
        for (int j = 0; j < q; ++j) h[static_cast<size_t>(j) * q + j] += ridge;
        const bool ok = factor_in_place(h, q);
        if (!ok) continue;
        std::vector<double> y(q);
        for (int j = 0; j < q; ++j) {              // r' y = g
            double s = g[j];
            for (int m = 0; m < j; ++m) s -= h[static_cast<size_t>(m) * q + j] * y[m];
            y[j] = s / h[static_cast<size_t>(j) * q + j];
        }
        for (int j = q - 1; j >= 0; --j) {         // r delta = y
            double s = y[j];
            for (int m = j + 1; m < q; ++m) s -= h[static_cast<size_t>(j) * q + m] * g[m];
            g[j] = s / h[static_cast<size_t>(j) * q + j];
        }
        return true;
    }
    return false;
}

} // namespace quorvane
