// Robust standardisation: median as location, MAD as scale, the standard
// deviation where the MAD is below eps; columns whose variance is below eps
// as well are dropped and the retained ones packed to the left.
#include "../fp_strict.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "../exports.h"
#include "prep.h"

namespace quorvane {

double findq(Vec<double> values, int n, int k)
{
    if (k < 1 || k > n) return std::numeric_limits<double>::quiet_NaN();
    if (n <= 1) return values(k);
    int l = 1, r = n;
    while (l < r) {
        double x = values(k);
        int i = l, j = r;
        do {
            while (values(i) < x) ++i;
            while (x < values(j)) --j;
            if (i <= j) {
                std::swap(values(i), values(j));
                ++i;
                --j;
            }
        } while (i <= j);
        if (j < k) l = i;
        if (k < i) r = j;
    }
    return values(k);
}

double median(Vec<double> values, int m, bool one_pass)
{
    if (m % 2 == 1) return findq(values, m, m / 2 + 1);
    double a = findq(values, m, m / 2);
    if (!one_pass) return (a + findq(values, m, m / 2 + 1)) * 0.5;
    // the selection left every later value at least a: the next order
    // statistic is the least of them (a NaN anywhere orders nothing: then
    // the selection, as without one_pass)
    for (int i = 1; i <= m / 2; ++i)
        if (std::isnan(values(i))) return (a + findq(values, m, m / 2 + 1)) * 0.5;
    double b = values(m / 2 + 1);
    for (int i = m / 2 + 1; i <= m; ++i) {
        if (std::isnan(values(i))) return (a + findq(values, m, m / 2 + 1)) * 0.5;
        if (values(i) < b) b = values(i);
    }
    return (a + b) * 0.5;
}

namespace {

// The k-th smallest of values(1..m) and, with next, the (k + 1)-th (into a
// and b), by one pass that counts the values below and at two bounds drawn
// from a sample of them and keeps those strictly between (in `between`),
// then a selection among the kept. The order statistics are numbers of the
// data, so any selection gives their bits, save for the sign of a zero:
// false, for a selection in place, where a NaN or a negative zero is among
// the values the ranks may fall on, where the bounds miss the ranks, or
// where more than an eighth of the values lie between them.
template <class Value>
bool select_between_bounds(const Value& value, int m, int k, bool next, double& a, double& b,
                           std::vector<double>& between)
{
    constexpr int sample_size = 1 << 14, spread = 512;  // about 4 sqrt(sample_size)
    if (m < 4 * sample_size) return false;
    std::vector<double> sample(sample_size);
    for (int s = 0; s < sample_size; ++s)
        sample[s] = value(1 + static_cast<int>(static_cast<std::int64_t>(s) * m / sample_size));
    for (double v : sample)
        if (std::isnan(v)) return false;
    std::sort(sample.begin(), sample.end());
    const int at = static_cast<int>(static_cast<std::int64_t>(k) * sample_size / m);
    const double lo = sample[std::max(0, at - spread)],
                 hi = sample[std::min(sample_size - 1, at + spread)];
    // One pass without a branch that data decide (half the values fall
    // below lo): each value is written to the next free place, which it
    // keeps when it lies in [lo, hi].
    const std::size_t room = static_cast<std::size_t>(m) / 8;
    between.resize(room + 1);
    std::int64_t below = 0;
    std::size_t inside = 0;
    bool nan = false;
    for (int i = 1; i <= m; ++i) {
        const double v = value(i);
        below += v < lo;
        nan |= v != v;
        between[inside] = v;
        inside += static_cast<std::size_t>(v >= lo) & static_cast<std::size_t>(v <= hi);
        if (inside > room) return false;
    }
    if (nan) return false;
    std::int64_t at_lo = 0, at_hi = 0;
    std::size_t strictly = 0;
    for (std::size_t j = 0; j < inside; ++j) {
        const double v = between[j];
        if (v == 0.0 && std::signbit(v)) return false;
        if (v == lo) ++at_lo;
        else if (v == hi) ++at_hi;
        else between[strictly++] = v;
    }
    between.resize(strictly);
    // (a negative zero below lo or above hi leaves a zero out of the ranks)
    const std::int64_t kept = static_cast<std::int64_t>(between.size());
    const std::int64_t last = next ? k + 1 : k;
    if (k <= below || last > below + at_lo + kept + at_hi) return false;
    bool selected = false;
    auto rank = [&](std::int64_t r) {
        if (r <= below + at_lo) return lo;
        if (r > below + at_lo + kept) return hi;
        const auto place = between.begin() + (r - below - at_lo - 1);
        if (!selected) {
            std::nth_element(between.begin(), place, between.end());
            selected = true;
            return *place;
        }
        return *std::min_element(place, between.end());  // the one after the selected
    };
    a = rank(k);
    if (next) b = rank(k + 1);
    return true;
}

// The median as median(values, m, true) gives it, where the values are
// value(1..m), kept as they are; false where select_between_bounds is.
template <class Value>
bool median_between_bounds(const Value& value, int m, double& median,
                           std::vector<double>& between)
{
    double a = 0.0, b = 0.0;
    if (!select_between_bounds(value, m, m % 2 == 1 ? m / 2 + 1 : m / 2, m % 2 == 0, a, b,
                               between))
        return false;
    median = m % 2 == 1 ? a : (a + b) * 0.5;
    return true;
}

// Sample variance about the mean, both sums from 0 in row order.
double variance(Vec<const double> x, int nu)
{
    double sum = 0.0;
    for (int i = 1; i <= nu; ++i) sum = sum + x(i);
    double mean = sum / nu;
    double ss = 0.0;
    for (int i = 1; i <= nu; ++i) ss = ss + (x(i) - mean) * (x(i) - mean);
    return nu != 1 ? ss / (nu - 1) : ss;
}

// Column x's location and scale: its median and MAD, or its standard
// deviation where the MAD is below eps; false when its variance is below eps
// too (the column is dropped). proj: nu entries of scratch (see median for
// one_pass).
bool column_scale(Vec<const double> x, int nu, Vec<double> proj, double eps, double& location,
                  double& scale, bool one_pass)
{
    std::vector<double> between;
    if (!one_pass || !median_between_bounds([&](int i) { return x(i); }, nu, location, between)) {
        for (int i = 1; i <= nu; ++i) proj(i) = x(i);
        location = median(proj, nu, one_pass);
    }
    auto deviation = [&](int i) { return std::fabs(x(i) - location); };
    if (!one_pass || !median_between_bounds(deviation, nu, scale, between)) {
        for (int i = 1; i <= nu; ++i) proj(i) = deviation(i);
        scale = median(proj, nu, one_pass);
    }
    if (!(scale >= eps)) {
        double var = variance(x, nu);
        if (var < eps) return false;
        scale = std::sqrt(var);
    }
    return true;
}

// Each column's location and scale on the lanes' threads, then the columns
// standardised and packed in order: each column's own steps, so the same
// numbers as one column after another.
void stand_on_lanes(int nu, int& np, Mat<double> xu, double eps, Vec<double> xloc,
                    Vec<double> xscale, Vec<int> kept, Lanes& lanes)
{
    const int p = np;
    std::vector<double> location(p), scale(p);
    // a lane's scratch is written in full before it is read, and only where
    // a column falls back to the selection: it starts unset, so that the one
    // pass never touches it (at 10^7 rows on 4 threads, 320 MB)
    const std::unique_ptr<double[]> scratch(new double[static_cast<size_t>(nu) * lanes.threads()]);
    std::vector<char> varies(p);
    lanes.for_chunks(p, [&](int c, int lane) {
        const Vec<double> proj = vec(scratch.get() + static_cast<size_t>(nu) * lane, extent(nu));
        varies[c] = column_scale(xu.col(c + 1), nu, proj, eps, location[c], scale[c], true);
    });
    int k = 0;
    for (int j = 1; j <= p; ++j) {
        if (!varies[j - 1]) {
            np = np - 1;
            continue;
        }
        ++k;
        xloc(k) = location[j - 1];
        xscale(k) = scale[j - 1];
        if (kept.base) kept(k) = j;
    }
    // the columns standardised and packed, blocks of rows on the threads:
    // within a block column j goes to column k <= j in increasing order, so
    // every entry is read before it is overwritten, as one column after another
    constexpr int block = 4096;
    lanes.for_chunks((nu + block - 1) / block, [&](int b, int) {
        const int lo = b * block + 1, hi = std::min(nu, lo + block - 1);
        for (int j = 1, to = 0; j <= p; ++j) {
            if (!varies[j - 1]) continue;
            ++to;
            const double med = location[j - 1], s = scale[j - 1];
            for (int i = lo; i <= hi; ++i) xu(i, to) = (xu(i, j) - med) / s;
        }
    });
}

} // namespace

void stand(int nu, int& np, Mat<double> xu, Vec<double> proj, double eps, Vec<double> xloc,
           Vec<double> xscale, Vec<int> kept, Lanes* lanes, Poll poll, bool one_pass)
{
    int p = np;
    if (nu < 1) {  // no rows: no column varies
        if (p > 0) np = 0;
        return;
    }
    if (lanes && lanes->threads() > 1 && p > 1)
        return stand_on_lanes(nu, np, xu, eps, xloc, xscale, kept, *lanes);
    int k = 0;
    for (int j = 1; j <= p; ++j) {
        if (poll && poll()) throw Stopped{};
        Vec<double> x = xu.col(j);
        double med, scale;
        if (!column_scale(x, nu, proj, eps, med, scale, one_pass)) {
            np = np - 1;
            continue;
        }
        ++k;
        for (int i = 1; i <= nu; ++i) xu(i, k) = (x(i) - med) / scale;
        xloc(k) = med;
        xscale(k) = scale;
        if (kept.base) kept(k) = j;
    }
}

} // namespace quorvane

using namespace quorvane;

extern "C" {

double findq_(QUORVANE_PARAMETERS(findq))
{
    return findq(vec(values, extent(*n)), *n, *k);
}

void stand_(QUORVANE_PARAMETERS(stand))
{
    const index_t n = extent(*N), np = extent(*NP);
    stand(*NU, *NP, mat(XU, n, n, np), vec(PROJ, extent(*NU)), *EPS, vec(XLOC, np),
          vec(XSCALE, np));
}

} // extern "C"
