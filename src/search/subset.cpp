// One subset of the direction search: drawn, its hyperplane's normal found,
// the rows projected on it and counted along it; and the work arrays that
// this takes.
#include "../fp_strict.h"

#include <cmath>
#include <cstdint>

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

constexpr int block = 512;

// out[i] = out[i] + vj col[i], or 0 + vj col[i] for the first column, over
// m <= block rows; a full block has a fixed length, which lets it vectorise.
template <bool first>
QUORVANE_INLINED_IN_KERNELS void add_column(double* __restrict out, const double* __restrict col,
                                            double vj, int m)
{
    if (m == block)
        for (int i = 0; i < block; ++i) out[i] = (first ? 0.0 : out[i]) + vj * col[i];
    else
        for (int i = 0; i < m; ++i) out[i] = (first ? 0.0 : out[i]) + vj * col[i];
}

// The least and the largest of out[0..m) folded into lo and hi, NaN skipped
// (as v < lo ? v : lo skips it), and whether one is NaN: eight running
// extremes, one to a lane of the vector unit. Which of two equal zeros is
// kept may differ from one extreme at a time, and the bounds that read the
// range see no difference between them.
QUORVANE_INLINED_IN_KERNELS void fold_range(const double* __restrict out, int m, double& lo,
                                            double& hi, bool& nan)
{
    double l[8], h[8], u[8];
    for (int j = 0; j < 8; ++j) {
        l[j] = lo;
        h[j] = hi;
        u[j] = 0.0;
    }
    int i = 0;
    for (; i + 8 <= m; i += 8)
        for (int j = 0; j < 8; ++j) {
            const double v = out[i + j];
            l[j] = v < l[j] ? v : l[j];
            h[j] = v > h[j] ? v : h[j];
            u[j] = v != v ? 1.0 : u[j];
        }
    for (; i < m; ++i) {
        l[0] = out[i] < l[0] ? out[i] : l[0];
        h[0] = out[i] > h[0] ? out[i] : h[0];
        u[0] = out[i] != out[i] ? 1.0 : u[0];
    }
    for (int j = 0; j < 8; ++j) {
        lo = l[j] < lo ? l[j] : lo;
        hi = h[j] > hi ? h[j] : hi;
        nan |= u[j] != 0.0;
    }
}

// The bucket of each of m rows: 2 b + 1 for label 1, 2 b for label 0, with
// b = (proj - lo) scale truncated, at most nbucket - 1 (the values lie in
// 0..nbucket); a full block vectorises, as add_column does.
QUORVANE_INLINED_IN_KERNELS void bucket_block(const double* __restrict proj,
                                              const int* __restrict isign, int m, double lo,
                                              double scale, int nbucket, int* __restrict bucket)
{
    const int last = nbucket - 1;
    if (m == block)
        for (int i = 0; i < block; ++i) {
            const int b = static_cast<int>((proj[i] - lo) * scale);
            bucket[i] = 2 * (b < last ? b : last) + (isign[i] == 1);
        }
    else
        for (int i = 0; i < m; ++i) {
            const int b = static_cast<int>((proj[i] - lo) * scale);
            bucket[i] = 2 * (b < last ? b : last) + (isign[i] == 1);
        }
}

template <bool first>
void add_column_pairs(double* __restrict out, const double* __restrict col, double vj, int m)
{
    add_column<first>(out, col, vj, m);
}

void fold_range_pairs(const double* __restrict out, int m, double& lo, double& hi, bool& nan)
{
    fold_range(out, m, lo, hi, nan);
}

void bucket_block_pairs(const double* __restrict proj, const int* __restrict isign, int m,
                        double lo, double scale, int nbucket, int* __restrict bucket)
{
    bucket_block(proj, isign, m, lo, scale, nbucket, bucket);
}

#ifdef QUORVANE_X86_KERNELS
// The same loops compiled for AVX2 or AVX-512 (chosen at run time): four or
// eight rows an instruction, each row the same product and sum.
template <bool first>
__attribute__((target("avx2"))) void add_column_avx2(double* __restrict out,
                                                     const double* __restrict col, double vj,
                                                     int m)
{
    add_column<first>(out, col, vj, m);
}

template <bool first>
__attribute__((target("avx512f"))) void add_column_avx512(double* __restrict out,
                                                          const double* __restrict col, double vj,
                                                          int m)
{
    add_column<first>(out, col, vj, m);
}

__attribute__((target("avx2"))) void fold_range_avx2(const double* __restrict out, int m,
                                                     double& lo, double& hi, bool& nan)
{
    fold_range(out, m, lo, hi, nan);
}

__attribute__((target("avx512f"))) void fold_range_avx512(const double* __restrict out, int m,
                                                          double& lo, double& hi, bool& nan)
{
    fold_range(out, m, lo, hi, nan);
}

__attribute__((target("avx2"))) void bucket_block_avx2(const double* __restrict proj,
                                                       const int* __restrict isign, int m,
                                                       double lo, double scale, int nbucket,
                                                       int* __restrict bucket)
{
    bucket_block(proj, isign, m, lo, scale, nbucket, bucket);
}

__attribute__((target("avx512f"))) void bucket_block_avx512(const double* __restrict proj,
                                                            const int* __restrict isign, int m,
                                                            double lo, double scale, int nbucket,
                                                            int* __restrict bucket)
{
    bucket_block(proj, isign, m, lo, scale, nbucket, bucket);
}
#endif

using AddColumn = void (*)(double* __restrict, const double* __restrict, double, int);
using FoldRange = void (*)(const double* __restrict, int, double&, double&, bool&);
using BucketBlock = void (*)(const double* __restrict, const int* __restrict, int, double, double,
                             int, int* __restrict);
struct LineKernels {
    AddColumn first, next;
    FoldRange range;
    BucketBlock buckets;
};

LineKernels line_kernels(VectorUnit widest)
{
#ifdef QUORVANE_X86_KERNELS
    const VectorUnit unit = vector_unit(widest);
    if (unit == VectorUnit::avx512)
        return {add_column_avx512<true>, add_column_avx512<false>, fold_range_avx512,
                bucket_block_avx512};
    if (unit == VectorUnit::avx2)
        return {add_column_avx2<true>, add_column_avx2<false>, fold_range_avx2, bucket_block_avx2};
#else
    (void)widest;
#endif
    return {add_column_pairs<true>, add_column_pairs<false>, fold_range_pairs, bucket_block_pairs};
}

// A lower bound of the count along the line, from the label weights of
// nbucket buckets of equal width (kept interleaved in r.weights). Buckets are
// monotone in the projection, so every threshold lies within or between
// buckets; inside a bucket its rows are taken to fall on their right sides.
// lo and hi are the smallest and largest projection; nbucket is at most
// n / 2 or 1024. Returns -1 when the span is not finite. 0-based
// throughout: the loops are written to vectorise.
int count_lower_bound(const BucketRows& r, double lo, double hi, int nbucket)
{
    const double* proj = r.line;
    const int* isign = r.isign;
    const int* mult = r.mult;
    const int nu = r.n;
    double span = hi - lo;
    if (!std::isfinite(span)) return -1;
    const double scale = span > 0.0 ? nbucket / span : 0.0;
    if (!std::isfinite(scale)) return -1;
    // bucket of each row first (in blocks that vectorise), then the weights
    int* bucket = r.bucket;
    const BucketBlock buckets = line_kernels(VectorUnit::avx512).buckets;
    for (int start = 0; start < nu; start += block)
        buckets(proj + start, isign + start, nu - start < block ? nu - start : block, lo, scale,
                nbucket, bucket + start);
    int* wt = r.weights;
    // wt[2 b] label-0 weight, wt[2 b + 1] label-1 weight of bucket b
    for (int k = 0; k < 2 * nbucket; ++k) wt[k] = 0;
    for (int i = 0; i < nu; ++i) wt[bucket[i]] += mult[i];
    int t0 = 0, t1 = 0;
    for (int b = 0; b < nbucket; ++b) {
        t0 += wt[2 * b];
        t1 += wt[2 * b + 1];
    }
    int bound = t0 < t1 ? t0 : t1;
    int c0 = 0, c1 = 0;  // weights of the buckets before b
    for (int b = 0; b < nbucket; ++b) {
        int ones_above = c1 + (t0 - c0 - wt[2 * b]);
        int ones_below = c0 + (t1 - c1 - wt[2 * b + 1]);
        bound = ones_above < bound ? ones_above : bound;
        bound = ones_below < bound ? ones_below : bound;
        c0 += wt[2 * b];
        c1 += wt[2 * b + 1];
    }
    return bound;
}

} // namespace

void project_lines(Mat<const double> xu, int nu, int np, const double* v, index_t v_stride,
                   int k, double* lines, index_t line_stride, double eps, bool* collapsed,
                   double* ranges, VectorUnit widest)
{
    // In blocks of rows, column by column within a block: each row's sum still
    // starts at 0 and adds its terms in the order j = 1..np, while a block of
    // sums stays in the first-level cache, the block's columns in the second
    // for every line, and every column is read once. Offsets within a block
    // and the lines' numbers are 0-based.
    for (int d = 0; d < k && ranges; ++d) {
        ranges[2 * d] = INFINITY;
        ranges[2 * d + 1] = -INFINITY;
    }
    bool nan[max_lines] = {};
    const LineKernels add = line_kernels(widest);
    for (int start = 0; start < nu; start += block) {
        const int m = nu - start < block ? nu - start : block;
        for (int d = 0; d < k; ++d) {
            const double* vd = v + d * v_stride;
            double* out = lines + d * line_stride + start;
            add.first(out, xu.col(1).first(nu) + start, vd[0], m);
            for (int j = 2; j <= np; ++j) add.next(out, xu.col(j).first(nu) + start, vd[j - 1], m);
            if (ranges) add.range(out, m, ranges[2 * d], ranges[2 * d + 1], nan[d]);
        }
    }
    for (int d = 0; d < k; ++d) {
        if (ranges && nan[d]) ranges[2 * d] = ranges[2 * d + 1] = NAN;  // a NaN makes the range NaN
        const double* line = lines + d * line_stride;
        collapsed[d] = true;
        for (int i = 1; i < nu && collapsed[d]; ++i)
            if (!(std::fabs(line[i] - line[0]) <= eps)) collapsed[d] = false;
    }
}

bool project(Mat<const double> xu, int nu, int np, Vec<const double> v, Vec<double> proj,
             double eps, double* range)
{
    bool collapsed;
    project_lines(xu, nu, np, v.first(np), np, 1, proj.first(nu), nu, eps, &collapsed, range);
    return collapsed;
}

// Below this many rows a comparison sort costs less than the radix order's
// passes over its buckets.
constexpr int radix_rows = 1 << 14;

int separation_along_line(const SearchWork& w, Vec<const int> mult, int nu, Vec<int> group_of,
                          Cut* cut, bool radix)
{
    if (radix && nu >= radix_rows) {
        for (int i = 1; i <= nu; ++i) w.idx(i) = i;
        order_by_value(w.proj.base, w.idx.base, nu, w.proj.base, w.tval.base, w.iresp.base);
        for (int k = 1; k <= nu; ++k) {
            const int row = w.idx(k);
            w.iresp(k) = sign_label(w.isignc(row));
            w.iwt(k) = mult(row);
        }
        return separation_of_ordered(w, nu, group_of, cut);
    }
    for (int i = 1; i <= nu; ++i) {
        w.idx(i) = i;
        w.iresp(i) = sign_label(w.isignc(i));
        w.iwt(i) = mult(i);
    }
    sortm(w.proj, w.iresp, w.iwt, w.idx, nu, w.istklo, w.istkhi);
    return separation_of_ordered(w, nu, group_of, cut);
}

int separation_of_ordered(const SearchWork& w, int nu, Vec<int> group_of, Cut* cut)
{
    int ngroup = aggreg(w.proj, w.iresp, w.iwt, nu, w.tval, w.nposg, w.ntotg, group_of);
    return nsep(w.nposg, w.ntotg, ngroup, w.ncum0, w.ncum1, cut);
}

namespace {

} // namespace

int bound_reaching(const BucketRows& r, const double* range, int beat)
{
    // coarse buckets first (they stay in the first-level cache), then finer
    // ones for the lines they cannot settle
    const int nu = r.n;
    const int levels[] = {nu < 2048 ? nu / 2 : 1024, nu / 16, nu / 2};
    int finest = 0;
    for (int nbucket : levels) {
        if (nbucket <= finest) continue;
        finest = nbucket;
        int bound = count_lower_bound(r, range[0], range[1], nbucket);
        if (bound < 0) return -1;
        if (bound >= beat) return bound;
    }
    return -1;
}

void line_range(const double* line, int n, double* range)
{
    bool nan = false;
    range[0] = INFINITY;
    range[1] = -INFINITY;
    const LineKernels kernel = line_kernels(VectorUnit::avx512);
    for (int start = 0; start < n; start += block)
        kernel.range(line + start, n - start < block ? n - start : block, range[0], range[1], nan);
    if (nan) range[0] = range[1] = NAN;
}

bool subset_direction(const SearchRows& rows, const SearchWork& w, int nu, int np, double eps,
                      int& seed, SubsetResult& r)
{
    Mat<double> evec = square(w.evec, np);
    draw_subset(seed, nu, np, w.jsamp);
    subset_moments(rows.xu, np, w.jsamp, w.xmean, square(w.cov, np));
    int ierr = eigen(np, np, square<const double>(w.cov, np), w.eval, evec, w.work);

    r = SubsetResult{Fate::dropped, 0, 0};
    if (ierr != 0 || w.eval(1) > eps) {
        r.degenerate = 1;
        return false;
    }
    if (np >= 2 && w.eval(2) <= eps) r.degenerate = 1;
    bool negligible = true;
    for (int j = 1; j <= np; ++j)
        if (!(std::fabs(evec(j, 1)) <= eps)) negligible = false;
    if (negligible) {
        r.degenerate += 1;
        return false;
    }
    return true;
}

SubsetResult line_result(const SearchRows& rows, const SearchWork& w, int nu, bool collapsed,
                         const double* range, bool prune, int beat, SubsetResult r, bool radix)
{
    const BucketRows buckets{w.proj.first(nu), rows.isign.first(nu), rows.mult.first(nu), nu,
                             w.iwt.first(nu), w.ncum0.first(nu)};
    if (prune && !collapsed && bound_reaching(buckets, range, beat) >= 0) {
        r.fate = Fate::pruned;
        return r;
    }
    // the copy of the signs is the same for every subset: a pruned one skips it
    for (int i = 1; i <= nu; ++i) w.isignc(i) = rows.isign(i);
    if (collapsed) {
        r.fate = Fate::collapsed;
        return r;
    }
    r.fate = Fate::counted;
    r.nmin = separation_along_line(w, rows.mult, nu, {}, nullptr, radix);
    return r;
}

SubsetResult evaluate_subset(const SearchRows& rows, const SearchWork& w, int nu, int np,
                             double eps, int& seed, bool prune, int beat)
{
    SubsetResult r;
    if (!subset_direction(rows, w, nu, np, eps, seed, r)) return r;
    double range[2];
    const bool collapsed = project(rows.xu, nu, np, square<const double>(w.evec, np).col(1),
                                   w.proj, eps, prune ? range : nullptr);
    return line_result(rows, w, nu, collapsed, range, prune, beat, r);
}

namespace {

// Per-row arrays first, each rounded up to whole 64-byte lines, so that every
// one starts where the block's alignment allows.
index_t row_stride(index_t n, index_t per_line) { return ((n > 0 ? n : 1) + per_line - 1) / per_line * per_line; }

} // namespace

index_t work_doubles(index_t n, int p, bool batches)
{
    const index_t k = p > 0 ? p : 1, lines = batches ? lines_room(n, p) : 0;
    return (2 + lines) * row_stride(n, 8) + (3 + lines) * k + 2 * k * k;
}

index_t work_ints(index_t n, int p)
{
    const index_t k = p > 0 ? p : 1;
    return 10 * row_stride(n, 16) + k;
}

SearchWork carve_work(double* doubles, int* ints, index_t n, int p, bool batches)
{
    const index_t k = p > 0 ? p : 1, rows = n > 0 ? n : 1, nlines = batches ? lines_room(n, p) : 0;
    const index_t drow = row_stride(n, 8), irow = row_stride(n, 16);
    double* proj = doubles;
    double* tval = proj + drow;
    double* lines = tval + drow;
    double* work = lines + nlines * drow;
    double* eval = work + k;
    double* xmean = eval + k;
    double* evec = xmean + k;
    double* cov = evec + k * k;
    double* directions = cov + k * k;
    auto per_row = [&](int m) { return ints + m * irow; };  // ten arrays of rows entries
    int* jsamp = per_row(10);
    SearchWork w = work_from_arguments(rows, static_cast<int>(k), jsamp, work, per_row(0), proj,
                                       evec, eval, cov, xmean, per_row(1), per_row(2), tval,
                                       per_row(3), per_row(4), per_row(5), per_row(6),
                                       per_row(7), per_row(8), per_row(9));
    if (batches) w.lines = Lines{lines, drow, directions, k, static_cast<int>(nlines)};
    return w;
}

SearchWork work_from_arguments(index_t n, int k, int* JSAMP, double* WORK, int* ISIGNC,
                               double* PROJ, double* EVEC, double* EVAL, double* COV,
                               double* XMEAN, int* ISTKLO, int* ISTKHI, double* TVAL,
                               int* IRESP, int* IWT, int* NPOSG, int* NTOTG, int* IDX,
                               int* NCUM0, int* NCUM1)
{
    const index_t m = extent(k), rows = extent(n);
    SearchWork w;
    w.jsamp = vec(JSAMP, m);
    w.work = vec(WORK, m);
    w.eval = vec(EVAL, m);
    w.xmean = vec(XMEAN, m);
    w.evec = vec(EVEC, m * m);
    w.cov = vec(COV, m * m);
    w.proj = vec(PROJ, rows);
    w.tval = vec(TVAL, rows);
    w.isignc = vec(ISIGNC, rows);
    w.istklo = vec(ISTKLO, rows);
    w.istkhi = vec(ISTKHI, rows);
    w.iresp = vec(IRESP, rows);
    w.iwt = vec(IWT, rows);
    w.nposg = vec(NPOSG, rows);
    w.ntotg = vec(NTOTG, rows);
    w.idx = vec(IDX, rows);
    w.ncum0 = vec(NCUM0, rows);
    w.ncum1 = vec(NCUM1, rows);
    return w;
}

} // namespace quorvane
