// The exponential and logarithm of the logistic fit, from + - * / alone, so
// that the fit has the same bits with any maths library, on any machine
// (libraries differ, and pick fused multiply-add variants by processor).
// Include after fp_strict.h.
#ifndef QUORVANE_ELEMENTARY_H
#define QUORVANE_ELEMENTARY_H

#include <cstdint>
#include <cstring>

#include "pair.h"

namespace quorvane {

// 2^k for -1022 <= k <= 1023, from its bits
inline double pow2(int k)
{
    const std::uint64_t bits = static_cast<std::uint64_t>(k + 1023) << 52;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// c[0] x^(N-1) + ... + c[N-1] by Horner's rule, from c[0]
template <int N>
inline double horner(const double (&c)[N], double x)
{
    double v = c[0];
    for (int k = 1; k < N; ++k) v = v * x + c[k];
    return v;
}

// Horner's rule on m values at once, x[i] -> out[i] (out may be x): eight at
// a time in four pairs, so that eight chains of dependent operations are in
// flight instead of one; each value sees the operations of horner.
template <int N>
inline void horner_rows(const double (&c)[N], const double* x, double* out, int m)
{
    int i = 0;
    for (; i + 8 <= m; i += 8) {
        const Pair x0 = load(x + i), x1 = load(x + i + 2), x2 = load(x + i + 4), x3 = load(x + i + 6);
        Pair v0 = both(c[0]), v1 = v0, v2 = v0, v3 = v0;
        for (int k = 1; k < N; ++k) {
            const Pair ck = both(c[k]);
            v0 = v0 * x0 + ck;
            v1 = v1 * x1 + ck;
            v2 = v2 * x2 + ck;
            v3 = v3 * x3 + ck;
        }
        store(out + i, v0);
        store(out + i + 2, v1);
        store(out + i + 4, v2);
        store(out + i + 6, v3);
    }
    for (; i < m; ++i) out[i] = horner(c, x[i]);
}

// e^x for x <= 0: x = k ln 2 + r with k the nearest integer to x / ln 2 and
// |r| <= ln(2) / 2, a Taylor polynomial of degree 13 in r, times 2^k (below
// 2^-1022 in two exact halves, so that a subnormal result is rounded once):
// within 1.2 units in the last place (measured). Below -746 the result
// rounds to 0; NaN stays NaN. The three steps are apart so that
// exp_nonpositive_rows can take each over many values.
struct ExpReduced {
    double r;
    int k;
};

inline ExpReduced exp_reduce(double x)
{
    constexpr double ln2_hi = 6.93147180369123816490e-01;  // k ln2_hi is exact
    constexpr double ln2_lo = 1.90821492927058770002e-10, inv_ln2 = 1.44269504088896338700e+00;
    const double y = x >= -746.0 ? x : -746.0;
    const int k = -static_cast<int>(0.5 - y * inv_ln2);
    return {(y - k * ln2_hi) - k * ln2_lo, k};
}

constexpr double exp_taylor[] = {
    1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0,
    1.0 / 362880.0,     1.0 / 40320.0,     1.0 / 5040.0,     1.0 / 720.0,
    1.0 / 120.0,        1.0 / 24.0,        1.0 / 6.0,        0.5,
    1.0,                1.0};  // 1/13!, ..., 1/1!, 1/0!

// e = the polynomial at r, times 2^k; x itself when it is NaN
inline double exp_scale(double e, int k, double x)
{
    const int half = k / 2;
    const double v = k >= -1022 ? e * pow2(k) : e * pow2(half) * pow2(k - half);
    return x == x ? v : x;
}

inline double exp_nonpositive(double x)
{
    const ExpReduced a = exp_reduce(x);
    return exp_scale(horner(exp_taylor, a.r), a.k, x);
}

// out[i] = exp_nonpositive(x[i]) for m values (out apart from x; k holds m
// integers of scratch)
inline void exp_nonpositive_rows(const double* x, double* out, int* k, int m)
{
    for (int i = 0; i < m; ++i) {
        const ExpReduced a = exp_reduce(x[i]);
        out[i] = a.r;
        k[i] = a.k;
    }
    horner_rows(exp_taylor, out, out, m);
    for (int i = 0; i < m; ++i) out[i] = exp_scale(out[i], k[i], x[i]);
}

// log(1 + t) for 0 <= t <= 1 from + - * / alone, given inv_u = 1 / u for
// u = 1 + t rounded: log u by the series of 2 atanh(s), s = (m - 1) / (m + 1),
// u = m 2^e with m within [sqrt(1/2), sqrt(2)] (terms to s^19), plus the part
// of t that u lost, (t - (u - 1)) / u; within 4 units in the last place
// (measured), ample for the deviance, which only decides when to stop. In
// steps, as the exponential's: s, the series in s^2, the sum.
constexpr double sqrt2 = 1.41421356237309504880;

inline double log1p_s(double t)
{
    const double u = 1.0 + t, m = u > sqrt2 ? u * 0.5 : u;
    return (m - 1.0) / (m + 1.0);
}

constexpr double atanh_terms[] = {1.0 / 19.0, 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0, 1.0 / 11.0,
                                  1.0 / 9.0,  1.0 / 7.0,  1.0 / 5.0,  1.0 / 3.0,  1.0};

inline double log1p_sum(double t, double inv_u, double s, double series)
{
    constexpr double ln2 = 6.93147180559945309417e-01;
    const double u = 1.0 + t;
    return ((u > sqrt2 ? ln2 : 0.0) + 2.0 * s * series) + (t - (u - 1.0)) * inv_u;
}

inline double log1p_unit(double t, double inv_u)
{
    const double s = log1p_s(t);
    return log1p_sum(t, inv_u, s, horner(atanh_terms, s * s));
}

// out[i] = log1p_unit(t[i], inv_u[i]) for m values (s: m doubles of scratch;
// out apart from t and inv_u)
inline void log1p_unit_rows(const double* t, const double* inv_u, double* out, double* s, int m)
{
    for (int i = 0; i < m; ++i) {
        s[i] = log1p_s(t[i]);
        out[i] = s[i] * s[i];
    }
    horner_rows(atanh_terms, out, out, m);
    for (int i = 0; i < m; ++i) out[i] = log1p_sum(t[i], inv_u[i], s[i], out[i]);
}

} // namespace quorvane

#endif
