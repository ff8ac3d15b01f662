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

namespace {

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
// of buckets of equal width (bucket arrays in s.ncum0 and s.ncum1). Buckets
// are monotone in the projection, so every threshold lies within or between
// buckets; inside a bucket its rows are taken to fall on their right sides.
// Returns -1 when the line holds a value that is not finite.
int count_lower_bound(const SearchArrays& s, int nu)
{
    Vec<const double> proj = vec<const double>(s.proj);
    double lo = proj(1), hi = proj(1);
    for (int i = 1; i <= nu; ++i) {
        double p = proj(i);
        if (!std::isfinite(p)) return -1;
        if (p < lo) lo = p;
        if (p > hi) hi = p;
    }
    double span = hi - lo;
    int nbucket = nu / 4 < 16 ? (nu < 16 ? nu : 16) : nu / 4;
    double scale = span > 0.0 ? nbucket / span : 0.0;
    if (!std::isfinite(span) || !std::isfinite(scale)) return -1;
    Vec<int> w0 = vec(s.ncum0), w1 = vec(s.ncum1);
    for (int b = 1; b <= nbucket; ++b) w0(b) = w1(b) = 0;
    for (int i = 1; i <= nu; ++i) {
        int b = 1 + static_cast<int>((proj(i) - lo) * scale);
        if (b > nbucket) b = nbucket;
        if (s.isign[i - 1] == 1) w1(b) += s.mult[i - 1];
        else w0(b) += s.mult[i - 1];
    }
    int t0 = 0, t1 = 0;
    for (int b = 1; b <= nbucket; ++b) {
        t0 += w0(b);
        t1 += w1(b);
    }
    int bound = t0 < t1 ? t0 : t1;
    int c0 = 0, c1 = 0;  // weights of the buckets before b
    for (int b = 1; b <= nbucket; ++b) {
        int ones_above = c1 + (t0 - c0 - w0(b));
        int ones_below = c0 + (t1 - c1 - w1(b));
        if (ones_above < bound) bound = ones_above;
        if (ones_below < bound) bound = ones_below;
        c0 += w0(b);
        c1 += w1(b);
    }
    return bound;
}

} // namespace

bool project(Mat<const double> xu, int nu, int np, Vec<const double> v, Vec<double> proj,
             double eps)
{
    // Column by column: each row's sum still starts at 0 and adds the terms
    // in the order j = 1..np, and the loop over rows vectorises.
    for (int i = 1; i <= nu; ++i) proj(i) = 0.0;
    for (int j = 1; j <= np; ++j) {
        double vj = v(j);
        const double* col = &xu(1, j);
        double* out = &proj(1);
        for (int i = 0; i < nu; ++i) out[i] = out[i] + vj * col[i];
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
        iresp(i) = (s.isignc[i - 1] + 1) / 2;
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

    for (int i = 0; i < nu; ++i) s.isignc[i] = s.isign[i];
    if (project(xu, nu, np, evec.col(1), vec(s.proj), eps)) {
        r.fate = Fate::collapsed;
        return r;
    }
    if (prune) {
        int bound = count_lower_bound(s, nu);
        if (bound >= beat) {
            r.fate = Fate::pruned;
            return r;
        }
    }
    r.fate = Fate::counted;
    r.nmin = count_line(s, nu);
    return r;
}

namespace {

void keep_direction(const SearchArrays& s, int np, int nmin, int& nbest, SearchObserver* observer)
{
    for (int j = 1; j <= np; ++j) s.dir[j - 1] = s.evec[j - 1] / s.xscale[j - 1];
    nbest = nmin;
    if (observer) observer->improved(s.evec, np, nmin);
}

// After a fast pass: evaluate again, without pruning, the last subset that
// reached the count and then the last subset drawn, so that every work array
// holds what the literal steps leave in it.
void replay(const SearchArrays& s, int nu, int np, double eps, int seed_counted, int seed_last,
            bool counted_was_pruned, bool last_after_counted)
{
    if (counted_was_pruned) {
        int seed = seed_counted;
        evaluate_subset(s, nu, np, eps, seed, false, 0);
    }
    if (last_after_counted && counted_was_pruned) {
        int seed = seed_last;
        evaluate_subset(s, nu, np, eps, seed, false, 0);
    }
}

} // namespace

void dep(const SearchArrays& s, int nu, int np, int ndir, double eps, int& nbest, int& nsin,
         SearchObserver* observer, PassKind kind)
{
    nbest = 0;
    for (int i = 0; i < nu; ++i) nbest = add32(nbest, s.mult[i]);
    if (ndir <= 0) return;
    // No subset of np distinct rows can be drawn: no direction is evaluated.
    if (np < 1 || nu < np || np > max_subset) return;

    const bool prune = kind == PassKind::fast && prunable(s, nu);
    int seed = 0;
    int seed_counted = 0, seed_last = 0;
    bool any_counted = false, counted_was_pruned = false, last_after_counted = false;
    for (int t = 1; t <= ndir; ++t) {
        int seed_before = seed;
        SubsetResult r = evaluate_subset(s, nu, np, eps, seed, prune, nbest);
        nsin = add32(nsin, r.degenerate);
        seed_last = seed_before;
        last_after_counted = any_counted;
        if (r.fate == Fate::collapsed) {
            nsin = -1;
            if (prune) replay(s, nu, np, eps, seed_counted, seed_last, counted_was_pruned, true);
            return;
        }
        if (r.fate == Fate::dropped) continue;
        any_counted = true;
        last_after_counted = false;
        seed_counted = seed_before;
        counted_was_pruned = r.fate == Fate::pruned;
        if (r.fate == Fate::counted && r.nmin < nbest) {
            keep_direction(s, np, r.nmin, nbest, observer);
            if (r.nmin == 0) return;
        }
    }
    if (prune) replay(s, nu, np, eps, seed_counted, seed_last, counted_was_pruned, last_after_counted);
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
