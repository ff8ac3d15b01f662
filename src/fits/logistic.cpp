// Logistic regression of a 0/1 class on the standardised distinct rows, with
// weights, by Newton's method (as iteratively reweighted least squares):
// each step is one pass over the rows for the weighted cross-product and the
// gradient, then a Cholesky solve of the small (p + 1) x (p + 1) system. The
// pass runs on threads in fixed chunks of rows whose sums are added in chunk
// order, so the result is the same on any number of threads. The candidates
// of the R function need a direction, not a converged estimate: the steps
// stop as glm's do (relative change of the deviance below 1e-8) or after
// `iterations`, and fits that diverge (separated classes) still give one;
// asked to, they stop at the first step whose direction already separates
// the classes by more than a tie group (what follows would only lengthen it).
// The exponential and logarithm are computed here, not by the maths
// library, whose results differ between libraries and machines.
#include "fp_strict.h"

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "entries/entries.h"
#include "elementary.h"
#include "newton.h"
#include "pair.h"
#include "threads/threads.h"

namespace quorvane {
namespace {

struct Data {
    const double* z;  // n x p, column-major
    const int* cls;
    const double* w;  // null: every weight 1
    int n, p;
};

// c ? a : b, by a mask of the bits rather than a branch
inline double pick(bool c, double a, double b)
{
    std::uint64_t ua, ub;
    std::memcpy(&ua, &a, sizeof ua);
    std::memcpy(&ub, &b, sizeof ub);
    const std::uint64_t mask = -static_cast<std::uint64_t>(c), v = (ua & mask) | (ub & ~mask);
    double out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

// The weights' values, or null for none (every weight 1).
const double* unit_or(SEXP weight) { return weight == R_NilValue ? nullptr : REAL(weight); }

// +1 for class 1, -1 for any other (0)
inline double class_sign(int cls) { return pick(cls == 1, 1.0, -1.0); }

// A row whose weight w p (1 - p) and residual w (y - p) are below this
// share of the largest rows' adds to the sums some 2^-40 of what a row of
// like size near the boundary adds: nothing the step's direction sees.
// Once few rows are larger (the fit diverges on rows its direction
// separates, as a refit does: a twentieth of them after a dozen steps), a
// step sums over those alone, gathered, and its cost follows them.
constexpr double negligible_weight = 0x1p-40;

// One chunk's share: the deviance over its rows, and each row's weights
// w p (1 - p) and w (y - p) (x = (1, z)). The upper triangle of
// sum w p (1 - p) x x' and sum w (y - p) x come after, from the rows'
// weights.
struct Sums {
    std::vector<double> h, g;
    double deviance = 0;
    // the linear predictor's extremes on each class's side, over the rows of
    // positive weight
    double lowest_one = HUGE_VAL, highest_zero = -HUGE_VAL;
    double heaviest = 0, steepest = 0;  // the largest w p (1 - p) and |w (y - p)|
    explicit Sums(int q) : h(static_cast<size_t>(q) * q), g(q) {}
};

// A lane's buffers for the rows of one chunk, sized before the threads start;
// `gathered` holds a chunk of the rows that matter, column by column.
struct RowBuffers {
    std::vector<double> eta, tail, near, loss, scratch, ones, xw, gathered, gathered_weight,
        gathered_resid;
    std::vector<int> k;
    explicit RowBuffers(int p)
        : eta(chunk_rows), tail(chunk_rows), near(chunk_rows), loss(chunk_rows),
          scratch(chunk_rows), ones(chunk_rows, 1.0), xw(chunk_rows), gathered(),
          gathered_weight(chunk_rows), gathered_resid(chunk_rows), k(chunk_rows)
    {
        gathered.reserve(static_cast<size_t>(chunk_rows) * p);
    }
};

// The rows' weights of one step, for every row: w p (1 - p) and w (y - p).
struct RowWeights {
    std::vector<double> var, resid;
    explicit RowWeights(int n) : var(n), resid(n) {}
};

void chunk_sums(const Data& d, const std::vector<double>& b, int chunk, RowBuffers& r, Sums& s,
                RowWeights& weights)
{
    const int lo = chunk * chunk_rows, m = std::min(d.n, lo + chunk_rows) - lo;
    s.deviance = 0;
    const double* w = d.w ? d.w + lo : r.ones.data();  // none: every weight 1
    double *wvar = weights.var.data() + lo, *wresid = weights.resid.data() + lo;
    std::vector<double>&eta = r.eta, &tail = r.tail, &near = r.near, &loss = r.loss,
                        &scratch = r.scratch;
    std::vector<int>& k = r.k;
    const ChunkRows x{d.z, d.n, d.p, lo, m, r.ones.data()};
    linear_predictor(x, b, eta.data());
    // with t = e^-|eta|: p and 1 - p are 1 / (1 + t) and t / (1 + t), in the
    // order the sign of eta says, each without a cancellation; the loss is
    // log(1 + e^(-+eta)) = max(0, -+eta) + log(1 + t), finite for every
    // finite eta. The rows' classes and sides are in random order, so the
    // loops choose by arithmetic and masks, not by branches, and each does
    // one kind of work, so that many rows are in flight at once.
    for (int i = 0; i < m; ++i) scratch[i] = -std::fabs(eta[i]);
    exp_nonpositive_rows(scratch.data(), tail.data(), k.data(), m);
    for (int i = 0; i < m; ++i) near[i] = 1.0 / (1.0 + tail[i]);
    for (int i = 0; i < m; ++i) {
        const double far = tail[i] * near[i], sign = class_sign(d.cls[lo + i]);
        const bool right = (eta[i] >= 0) == (d.cls[lo + i] == 1);  // fitted to its class's side
        wvar[i] = w[i] * (near[i] * far);                          // p (1 - p)
        wresid[i] = w[i] * (sign * pick(right, far, near[i]));     // y - p
    }
    log1p_unit_rows(tail.data(), near.data(), loss.data(), scratch.data(), m);
    for (int i = 0; i < m; ++i) {
        const double wrong = -class_sign(d.cls[lo + i]) * eta[i];
        loss[i] = (wrong > 0 ? wrong : 0.0) + loss[i];
    }
    // the sums and extremes in locals, which the stores to the rows' arrays
    // cannot touch, so that they stay in registers; the rows taken by masks
    double deviance = 0;
    for (int i = 0; i < m; ++i) deviance += 2.0 * w[i] * loss[i];
    s.deviance = deviance;
    double lowest_one = HUGE_VAL, highest_zero = -HUGE_VAL, heaviest = 0, steepest = 0;
    for (int i = 0; i < m; ++i) {
        heaviest = std::max(heaviest, wvar[i]);
        steepest = std::max(steepest, std::fabs(wresid[i]));
        const bool weighed = w[i] > 0, one = d.cls[lo + i] == 1;
        lowest_one = pick(weighed & one & (eta[i] < lowest_one), eta[i], lowest_one);
        highest_zero = pick(weighed & !one & (highest_zero < eta[i]), eta[i], highest_zero);
    }
    s.lowest_one = lowest_one;
    s.highest_zero = highest_zero;
    s.heaviest = heaviest;
    s.steepest = steepest;
}

// The cross-product's and the gradient's shares of one chunk of rows, every row.
void chunk_cross_products(const Data& d, int chunk, RowBuffers& r, const RowWeights& weights,
                          Sums& s)
{
    const int lo = chunk * chunk_rows, m = std::min(d.n, lo + chunk_rows) - lo;
    const ChunkRows x{d.z, d.n, d.p, lo, m, r.ones.data()};
    std::fill(s.h.begin(), s.h.end(), 0.0);
    cross_products(x, weights.var.data() + lo, weights.resid.data() + lo, r.xw.data(),
                   s.h.data(), s.g.data());
}

// The same over chunk `chunk` of the rows that matter (`rows`, in order),
// gathered first.
void gathered_cross_products(const Data& d, const int* rows, int nrows, int chunk,
                             RowBuffers& r, const RowWeights& weights, Sums& s)
{
    const int lo = chunk * chunk_rows, m = std::min(nrows, lo + chunk_rows) - lo;
    const int* at = rows + lo;
    r.gathered.resize(static_cast<size_t>(m) * d.p);
    for (int j = 0; j < d.p; ++j) {
        const double* column = d.z + static_cast<size_t>(j) * d.n;
        double* out = r.gathered.data() + static_cast<size_t>(j) * m;
        for (int t = 0; t < m; ++t) out[t] = column[at[t]];
    }
    for (int t = 0; t < m; ++t) {
        r.gathered_weight[t] = weights.var[at[t]];
        r.gathered_resid[t] = weights.resid[at[t]];
    }
    const ChunkRows x{r.gathered.data(), m, d.p, 0, m, r.ones.data()};
    std::fill(s.h.begin(), s.h.end(), 0.0);
    cross_products(x, r.gathered_weight.data(), r.gathered_resid.data(), r.xw.data(),
                   s.h.data(), s.g.data());
}

// Whether b's slopes put every class-1 row more than two tie groups (2e-6
// along their unit direction) above every class-0 row: the count along
// them is 0, whatever the rounding of another order of the sums.
bool separates(const std::vector<Sums>& parts, const std::vector<double>& b)
{
    double lowest_one = HUGE_VAL, highest_zero = -HUGE_VAL, norm2 = 0;
    for (const Sums& s : parts) {
        lowest_one = std::min(lowest_one, s.lowest_one);
        highest_zero = std::max(highest_zero, s.highest_zero);
    }
    for (size_t j = 1; j < b.size(); ++j) norm2 += b[j] * b[j];
    return norm2 > 0 && lowest_one - highest_zero > 2e-6 * std::sqrt(norm2);
}

// The rows whose weight or residual matters, in order, into rows (room for
// every row), where they are at most three quarters of the rows: their
// number, or 0 where every row is summed (as on overlapping classes). One
// pass without branches: each row's number is written, and kept where it
// matters (the rows' weights come in random order).
int rows_that_matter(const std::vector<Sums>& parts, const RowWeights& weights, int* rows)
{
    double heaviest = 0, steepest = 0;
    for (const Sums& s : parts) {
        heaviest = std::max(heaviest, s.heaviest);
        steepest = std::max(steepest, s.steepest);
    }
    const double least_weight = heaviest * negligible_weight,
                 least_resid = steepest * negligible_weight;
    const double *v = weights.var.data(), *r = weights.resid.data();
    const int n = static_cast<int>(weights.var.size());
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const bool matters = ((v[i] > 0) & (v[i] >= least_weight)) |
                             ((r[i] != 0) & (std::fabs(r[i]) >= least_resid));
        rows[count] = i;
        count += matters;
    }
    return 4.0 * count > 3.0 * n ? 0 : count;
}

// Newton steps from b; returns the number of steps taken, or -1 when an
// interrupt is pending (checked between steps, without leaving C++ by a jump).
// With until_separated, the steps stop once b separates the classes.
int newton(const Data& d, std::vector<double>& b, int iterations, int threads,
           bool until_separated)
{
    const int q = d.p + 1, nchunks = (d.n + chunk_rows - 1) / chunk_rows;
    std::vector<Sums> parts(nchunks, Sums(q));
    const int lanes = std::max(1, std::min(threads, nchunks));
    std::vector<RowBuffers> buffers;  // each built in place: a copy would drop the reserve
    buffers.reserve(lanes);
    for (int lane = 0; lane < lanes; ++lane) buffers.emplace_back(d.p);
    RowWeights weights(d.n);
    const std::unique_ptr<int[]> rows(new int[d.n > 0 ? d.n : 1]);  // written before it is read
    double deviance_before = 0;
    int step = 0;
    for (; step < iterations; ++step) {
        if (interrupt_pending()) return -1;
        for_chunks_in_lanes(nchunks, lanes, [&](int c, int lane) {
            chunk_sums(d, b, c, buffers[lane], parts[c], weights);
        });
        double deviance = 0;
        for (const Sums& s : parts) deviance += s.deviance;  // in chunk order: the same on any threads
        if (until_separated && separates(parts, b)) break;
        if (step > 0 && std::fabs(deviance - deviance_before) / (std::fabs(deviance) + 0.1) < 1e-8)
            break;
        deviance_before = deviance;
        // the cross-product and the gradient, over every row or over the
        // rows that matter, in chunks of them; each chunk's shares in parts[c]
        const int nrows = rows_that_matter(parts, weights, rows.get());
        const int summed = nrows == 0 ? nchunks : (nrows + chunk_rows - 1) / chunk_rows;
        for_chunks_in_lanes(summed, std::max(1, std::min(lanes, summed)), [&](int c, int lane) {
            if (nrows == 0) chunk_cross_products(d, c, buffers[lane], weights, parts[c]);
            else gathered_cross_products(d, rows.get(), nrows, c, buffers[lane], weights, parts[c]);
        });
        std::vector<double> h(static_cast<size_t>(q) * q, 0.0), g(q, 0.0);
        for (int c = 0; c < summed; ++c) {
            for (size_t k = 0; k < h.size(); ++k) h[k] += parts[c].h[k];
            for (int j = 0; j < q; ++j) g[j] += parts[c].g[j];
        }
        if (!cholesky_solve(h, g, q)) break;
        bool finite = true;
        for (int j = 0; j < q; ++j) finite = finite && std::isfinite(b[j] + g[j]);
        if (!finite) break;
        for (int j = 0; j < q; ++j) b[j] += g[j];
    }
    return step;
}

} // namespace
} // namespace quorvane

// z: n x p doubles (the standardised distinct rows), cls: n integers 0/1,
// weight: n doubles or NULL (every weight 1, without a vector of ones as
// long as the rows), start: p + 1 doubles (intercept first) or NULL (0),
// iterations: the most Newton steps, threads, until_separated: whether to
// stop at a b that separates the classes. Returns the p + 1
// coefficients, intercept first, with the attribute "steps"; NULL when
// interrupted.
extern "C" SEXP quorvane_logistic(SEXP z, SEXP cls, SEXP weight, SEXP start, SEXP iterations,
                                  SEXP threads, SEXP until_separated)
{
    using namespace quorvane;
    const Dims dims = double_matrix(z, "z");
    const int n = dims.rows, p = dims.cols;
    require(cls, INTSXP, n, "cls");
    if (weight != R_NilValue) require(weight, REALSXP, n, "weight");
    if (start != R_NilValue) require(start, REALSXP, static_cast<R_xlen_t>(p) + 1, "start");
    const int most = one_int(iterations, 0, "iterations"), lanes = one_int(threads, 1, "threads");
    if (TYPEOF(until_separated) != LGLSXP || XLENGTH(until_separated) != 1 ||
        LOGICAL(until_separated)[0] == NA_LOGICAL)
        Rf_error("quorvane: until_separated must be TRUE or FALSE");
    const bool until = LOGICAL(until_separated)[0];
    std::vector<double> b(p + 1, 0.0);
    if (start != R_NilValue) b.assign(REAL(start), REAL(start) + p + 1);
    int steps = 0;
    const Failure failed = attempt([&] {
        steps = newton({REAL(z), INTEGER(cls), unit_or(weight), n, p}, b, most, lanes, until);
    });
    if (failed) {
        std::vector<double>().swap(b);
        raise(failed, "the logistic fit");
    }
    if (steps < 0) return R_NilValue;  // interrupted: the R caller signals it
    SEXP out = PROTECT(doubles_of(b));
    Rf_setAttrib(out, Rf_install("steps"), Rf_ScalarInteger(steps));
    UNPROTECT(1);
    return out;
}

// z, cls, weight as for quorvane_logistic, b: p + 1 coefficients (intercept
// first), threads. Each row's |w (y - p)| at b, the weights of the fit's
// gradient sum_i w_i (y_i - p_i) x_i, computed as the fit's steps compute
// them (the same bits on any threads): at the fit's optimum they balance the
// rows signed by class, the certificate of overlap.
extern "C" SEXP quorvane_fit_balance(SEXP z, SEXP cls, SEXP weight, SEXP b, SEXP threads)
{
    using namespace quorvane;
    const Dims dims = double_matrix(z, "z");
    const int n = dims.rows, p = dims.cols;
    require(cls, INTSXP, n, "cls");
    if (weight != R_NilValue) require(weight, REALSXP, n, "weight");
    require(b, REALSXP, static_cast<R_xlen_t>(p) + 1, "b");
    const int asked = one_int(threads, 1, "threads");
    for (int i = 0; i < n; ++i)
        if (INTEGER(cls)[i] != 0 && INTEGER(cls)[i] != 1) Rf_error("quorvane: cls must be 0 or 1");
    SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
    const std::vector<double> coef(REAL(b), REAL(b) + p + 1);
    const Failure failed = attempt([&] {
        const Data d{REAL(z), INTEGER(cls), unit_or(weight), n, p};
        const int nchunks = (n + chunk_rows - 1) / chunk_rows;
        const int lanes = std::max(1, std::min(asked, nchunks));
        std::vector<Sums> parts(nchunks, Sums(0));
        std::vector<RowBuffers> buffers;
        buffers.reserve(lanes);
        for (int lane = 0; lane < lanes; ++lane) buffers.emplace_back(p);
        RowWeights weights(n);
        for_chunks_in_lanes(nchunks, lanes, [&](int c, int lane) {
            chunk_sums(d, coef, c, buffers[lane], parts[c], weights);
        });
        for (int i = 0; i < n; ++i) REAL(out)[i] = std::fabs(weights.resid[i]);
    });
    if (failed) {
        UNPROTECT(1);
        raise(failed, "the fit's balance");
    }
    UNPROTECT(1);
    return out;
}
