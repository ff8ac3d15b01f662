// Random-subset direction search: the normal of the hyperplane through each
// drawn subset of np distinct rows is a direction, and the rows are counted
// along it.
#include "../fp_strict.h"

#include <cmath>
#include <cstdint>

#include "../exports.h"
#include "../linalg/linalg.h"
#include "search.h"

namespace quorvane {

// np distinct row numbers in drawing order; a repeat is discarded and redrawn.
void draw_subset(int& seed, int nu, int np, Vec<int> jsamp)
{
    jsamp(1) = draw_row(seed, nu);
    for (int j = 1; j < np;) {
        int c = draw_row(seed, nu);
        bool repeat = false;
        for (int m = 1; m <= j; ++m)
            if (jsamp(m) == c) repeat = true;
        if (!repeat) jsamp(++j) = c;
    }
}

namespace {

// The largest subset the generator can complete: it yields at most 65536
// different row numbers.
constexpr int max_subset = 65536;

void subset_moments(Mat<const double> xu, int np, Vec<const int> jsamp, Vec<double> xmean,
                    Mat<double> cov)
{
    for (int k = 1; k <= np; ++k) {
        double sum = 0.0;
        for (int m = 1; m <= np; ++m) sum = sum + xu(jsamp(m), k);
        xmean(k) = sum / static_cast<double>(np);
    }
    for (int k = 1; k <= np; ++k)
        for (int l = 1; l <= k; ++l) {
            double s = 0.0;
            for (int m = 1; m <= np; ++m)
                s = s + (xu(jsamp(m), k) - xmean(k)) * (xu(jsamp(m), l) - xmean(l));
            if (np != 1) s = s / (np - 1);
            cov(k, l) = s;
            cov(l, k) = s;
        }
}

// A lower bound of the count along the line in s.proj, from the label weights
// of nbucket buckets of equal width (kept interleaved in s.ncum0; s.iwt is
// work space). Buckets are monotone in the projection, so every threshold lies
// within or between buckets; inside a bucket its rows are taken to fall on
// their right sides. lo and hi are the smallest and largest projection;
// 2 nbucket entries must fit in n. Returns -1 when the span is not finite.
int count_lower_bound(const SearchArrays& s, int nu, double lo, double hi, int nbucket)
{
    const double* proj = s.proj;
    const int* isign = s.isign;
    const int* mult = s.mult;
    double span = hi - lo;
    if (!std::isfinite(span)) return -1;
    const double scale = span > 0.0 ? nbucket / span : 0.0;
    if (!std::isfinite(scale)) return -1;
    // bucket of each row first (a loop that vectorises), then the weights
    int* bucket = s.iwt;
    for (int i = 0; i < nu; ++i) {
        int b = static_cast<int>((proj[i] - lo) * scale);
        bucket[i] = 2 * (b < nbucket ? b : nbucket - 1) + (isign[i] == 1);
    }
    int* w = s.ncum0;  // w[2 b] label-0 weight, w[2 b + 1] label-1 weight of bucket b
    for (int k = 0; k < 2 * nbucket; ++k) w[k] = 0;
    for (int i = 0; i < nu; ++i) w[bucket[i]] += mult[i];
    int t0 = 0, t1 = 0;
    for (int b = 0; b < nbucket; ++b) {
        t0 += w[2 * b];
        t1 += w[2 * b + 1];
    }
    int bound = t0 < t1 ? t0 : t1;
    int c0 = 0, c1 = 0;  // weights of the buckets before b
    for (int b = 0; b < nbucket; ++b) {
        int ones_above = c1 + (t0 - c0 - w[2 * b]);
        int ones_below = c0 + (t1 - c1 - w[2 * b + 1]);
        bound = ones_above < bound ? ones_above : bound;
        bound = ones_below < bound ? ones_below : bound;
        c0 += w[2 * b];
        c1 += w[2 * b + 1];
    }
    return bound;
}

} // namespace

namespace {

constexpr int block = 512;

// out(i) = out(i) + vj col(i), or 0 + vj col(i) for the first column, over
// m <= block rows; a full block has a fixed length, which lets it vectorise.
template <bool first>
void add_column(double* __restrict out, const double* __restrict col, double vj, int m)
{
    if (m == block)
        for (int i = 0; i < block; ++i) out[i] = (first ? 0.0 : out[i]) + vj * col[i];
    else
        for (int i = 0; i < m; ++i) out[i] = (first ? 0.0 : out[i]) + vj * col[i];
}

} // namespace

bool project(Mat<const double> xu, int nu, int np, Vec<const double> v, Vec<double> proj,
             double eps, double* range)
{
    // In blocks of rows, column by column within a block: each row's sum still
    // starts at 0 and adds its terms in the order j = 1..np, while a block of
    // sums stays in the first-level cache and every column is read once.
    double lo = INFINITY, hi = -INFINITY;
    bool nan = false;
    for (int start = 0; start < nu; start += block) {
        const int m = nu - start < block ? nu - start : block;
        double* out = &proj(1) + start;
        add_column<true>(out, &xu(1, 1) + start, v(1), m);
        for (int j = 2; j <= np; ++j) add_column<false>(out, &xu(1, j) + start, v(j), m);
        if (range)
            for (int i = 0; i < m; ++i) {
                lo = out[i] < lo ? out[i] : lo;
                hi = out[i] > hi ? out[i] : hi;
                nan |= out[i] != out[i];
            }
    }
    if (range) {  // smallest and largest value; a NaN makes the range NaN
        range[0] = nan ? NAN : lo;
        range[1] = nan ? NAN : hi;
    }
    for (int i = 2; i <= nu; ++i)
        if (!(std::fabs(proj(i) - proj(1)) <= eps)) return false;
    return true;
}

int count_line(const SearchArrays& s, int nu, int* group_of, Cut* cut)
{
    Vec<int> idx = vec(s.idx), iresp = vec(s.iresp), iwt = vec(s.iwt);
    for (int i = 1; i <= nu; ++i) {
        idx(i) = i;
        iresp(i) = add32(s.isignc[i - 1], 1) / 2;  // wraps for signs far outside -1..1
        iwt(i) = s.mult[i - 1];
    }
    sortm(vec(s.proj), iresp, iwt, idx, nu, vec(s.istklo), vec(s.istkhi));
    int ngroup = aggreg(vec<const double>(s.proj), vec<const int>(s.iresp),
                        vec<const int>(s.iwt), nu, vec(s.tval), vec(s.nposg), vec(s.ntotg),
                        group_of);
    return nsep(vec<const int>(s.nposg), vec<const int>(s.ntotg), ngroup, vec(s.ncum0),
                vec(s.ncum1), cut);
}

bool prunable(const SearchArrays& s, int nu)
{
    std::int64_t total = 0;
    for (int i = 0; i < nu; ++i) {
        if (s.isign[i] < -1 || s.isign[i] > 1 || s.mult[i] < 1) return false;
        total += s.mult[i];
    }
    return total <= INT32_MAX;
}

SubsetResult evaluate_subset(const SearchArrays& s, int nu, int np, double eps, int& seed,
                             bool prune, int beat)
{
    Mat<const double> xu = mat<const double>(s.xu, s.n);
    Mat<double> evec = mat(s.evec, np);
    Vec<double> eval = vec(s.eval);
    draw_subset(seed, nu, np, vec(s.jsamp));
    subset_moments(xu, np, vec<const int>(s.jsamp), vec(s.xmean), mat(s.cov, np));
    int ierr = eigen(np, np, s.cov, s.eval, s.evec, s.work);

    SubsetResult r{Fate::dropped, 0, 0};
    if (ierr != 0 || eval(1) > eps) {
        r.degenerate = 1;
        return r;
    }
    if (np >= 2 && eval(2) <= eps) r.degenerate = 1;
    bool negligible = true;
    for (int j = 1; j <= np; ++j)
        if (!(std::fabs(evec(j, 1)) <= eps)) negligible = false;
    if (negligible) {
        r.degenerate += 1;
        return r;
    }

    double range[2];
    const bool collapsed = project(xu, nu, np, evec.col(1), vec(s.proj), eps,
                                   prune ? range : nullptr);
    if (prune && !collapsed) {
        // coarse buckets first (they stay in the first-level cache), then finer
        // ones for the lines the coarse bound cannot settle
        const int levels[] = {nu < 2048 ? nu / 2 : 1024, nu / 16, nu / 2};
        int finest = 0;
        for (int nbucket : levels) {
            if (nbucket <= finest) continue;
            finest = nbucket;
            int bound = count_lower_bound(s, nu, range[0], range[1], nbucket);
            if (bound < 0) break;
            if (bound >= beat) {
                r.fate = Fate::pruned;
                return r;
            }
        }
    }
    // the copy of the signs is the same for every subset: a pruned one skips it
    for (int i = 0; i < nu; ++i) s.isignc[i] = s.isign[i];
    if (collapsed) {
        r.fate = Fate::collapsed;
        return r;
    }
    r.fate = Fate::counted;
    r.nmin = count_line(s, nu);
    return r;
}

bool start_pass(const SearchArrays& s, int nu, int np, int ndir, int& nbest)
{
    nbest = 0;
    for (int i = 0; i < nu; ++i) nbest = add32(nbest, s.mult[i]);
    // Without a subset of np distinct rows to draw, no direction is evaluated.
    return ndir > 0 && np >= 1 && nu >= np && np <= max_subset;
}

void keep_direction(const SearchArrays& s, int np, const double* direction, int count, int& nbest,
                    SearchObserver* observer)
{
    for (int j = 0; j < np; ++j) s.dir[j] = direction[j] / s.xscale[j];
    nbest = count;
    if (observer) observer->improved(direction, np, count);
}

namespace {

// After a fast pass whose last counted subset was pruned: evaluate it again
// without pruning, and then the last subset drawn when that came later, so
// that every work array holds what the literal steps leave in it.
void replay(const SearchArrays& s, int nu, int np, double eps, int seed_counted, int seed_last,
            bool last_after_counted)
{
    int seed = seed_counted;
    evaluate_subset(s, nu, np, eps, seed, false, 0);
    if (!last_after_counted) return;
    seed = seed_last;
    evaluate_subset(s, nu, np, eps, seed, false, 0);
}

} // namespace

void dep(const SearchArrays& s, int nu, int np, int ndir, double eps, int& nbest, int& nsin,
         SearchObserver* observer, PassKind kind)
{
    if (!start_pass(s, nu, np, ndir, nbest)) return;

    const bool prune = kind == PassKind::fast && prunable(s, nu);
    int seed = 0;
    int seed_counted = 0, seed_last = 0;
    bool any_counted = false, counted_was_pruned = false, last_after_counted = false;
    // (counted_was_pruned: the last subset that reached the count was pruned)
    for (int t = 1; t <= ndir; ++t) {
        int seed_before = seed;
        SubsetResult r = evaluate_subset(s, nu, np, eps, seed, prune, nbest);
        nsin = add32(nsin, r.degenerate);
        seed_last = seed_before;
        last_after_counted = any_counted;
        if (r.fate == Fate::collapsed) {
            nsin = -1;
            if (counted_was_pruned) replay(s, nu, np, eps, seed_counted, seed_last, true);
            return;
        }
        if (r.fate == Fate::dropped) continue;
        any_counted = true;
        last_after_counted = false;
        seed_counted = seed_before;
        counted_was_pruned = r.fate == Fate::pruned;
        if (r.fate == Fate::counted && r.nmin < nbest) {
            keep_direction(s, np, s.evec, r.nmin, nbest, observer);
            if (r.nmin == 0) return;
        }
    }
    if (counted_was_pruned) replay(s, nu, np, eps, seed_counted, seed_last, last_after_counted);
}

} // namespace quorvane

using namespace quorvane;

extern "C" void dep_(const int* N, const int* NU, const int* NP, const int*, const int* NDIR,
                     const double* XU, const int* MULT, int* JSAMP, double* WORK,
                     const int* ISIGN, int* ISIGNC, double* PROJ, double* EVEC, double* EVAL,
                     double* COV, double* XMEAN, const double* EPS, int* NBEST, int* NSIN,
                     const double* XSCALE, double* DIR, int* ISTKLO, int* ISTKHI, double* TVAL,
                     int* IRESP, int* IWT, int* NPOSG, int* NTOTG, int* IDX, int* NCUM0,
                     int* NCUM1)
{
    // dep reads XU, MULT, ISIGN and XSCALE and never writes them
    SearchArrays s{*N,     const_cast<double*>(XU), const_cast<int*>(MULT), JSAMP, WORK,
                   const_cast<int*>(ISIGN), ISIGNC, PROJ, EVEC, EVAL, COV, XMEAN,
                   const_cast<double*>(XSCALE), DIR, ISTKLO, ISTKHI, TVAL, IRESP, IWT,
                   NPOSG, NTOTG, IDX, NCUM0, NCUM1};
    dep(s, *NU, *NP, *NDIR, *EPS, *NBEST, *NSIN);
}
