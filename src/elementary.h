// The exponential and logarithm of the logistic fit, from + - * / alone, so
// that the fit has the same bits with any maths library, on any machine
// (libraries differ, and pick fused multiply-add variants by processor).
// Include after fp_strict.h.
#ifndef QUORVANE_ELEMENTARY_H
#define QUORVANE_ELEMENTARY_H

#include <cstdint>
#include <cstring>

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

// e^x for x <= 0: x = k ln 2 + r with k the nearest integer to x / ln 2 and
// |r| <= ln(2) / 2, a Taylor polynomial of degree 13 in r, times 2^k (below
// 2^-1022 in two exact halves, so that a subnormal result is rounded once):
// within 1.2 units in the last place (measured). Below -746 the result
// rounds to 0; NaN stays NaN.
inline double exp_nonpositive(double x)
{
    constexpr double ln2_hi = 6.93147180369123816490e-01;  // k ln2_hi is exact
    constexpr double ln2_lo = 1.90821492927058770002e-10, inv_ln2 = 1.44269504088896338700e+00;
    const double y = x >= -746.0 ? x : -746.0;
    const int k = -static_cast<int>(0.5 - y * inv_ln2);
    const double r = (y - k * ln2_hi) - k * ln2_lo;
    static constexpr double taylor[] = {
        1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0,
        1.0 / 362880.0,     1.0 / 40320.0,     1.0 / 5040.0,     1.0 / 720.0,
        1.0 / 120.0,        1.0 / 24.0,        1.0 / 6.0,        0.5,
        1.0,                1.0};  // 1/13!, ..., 1/1!, 1/0!
    const double e = horner(taylor, r);
    const int half = k / 2;
    const double v = k >= -1022 ? e * pow2(k) : e * pow2(half) * pow2(k - half);
    return x == x ? v : x;
}

// log(1 + t) for 0 <= t <= 1 from + - * / alone, given inv_u = 1 / u for
// u = 1 + t rounded: log u by the series of 2 atanh(s), s = (m - 1) / (m + 1),
// u = m 2^e with m within [sqrt(1/2), sqrt(2)] (terms to s^19), plus the part
// of t that u lost, (t - (u - 1)) / u; within 4 units in the last place
// (measured), ample for the deviance, which only decides when to stop.
inline double log1p_unit(double t, double inv_u)
{
    constexpr double sqrt2 = 1.41421356237309504880, ln2 = 6.93147180559945309417e-01;
    const double u = 1.0 + t;
    const bool halved = u > sqrt2;
    const double m = halved ? u * 0.5 : u;
    const double s = (m - 1.0) / (m + 1.0), s2 = s * s;
    static constexpr double atanh_terms[] = {1.0 / 19.0, 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0,
                                             1.0 / 11.0, 1.0 / 9.0,  1.0 / 7.0,  1.0 / 5.0,
                                             1.0 / 3.0,  1.0};
    const double series = horner(atanh_terms, s2);
    return ((halved ? ln2 : 0.0) + 2.0 * s * series) + (t - (u - 1.0)) * inv_u;
}

} // namespace quorvane

#endif
