// Overlap weights by Newton's method, without a linear program. With the
// signed rows a_i = s_i x_i (x = (1, z), s = +1 for class 1 and -1 for
// class 0),
//     F(b) = sum_i e^(-a_i b) - a_i b
// is convex; it is bounded below when no b has a_i b >= 0 on every row and
// > 0 on one (the classes overlap), and at its minimum
//     sum_i (1 + e^(-a_i b)) a_i = 0,
// so that mu_i = 1 + e^(-a_i b) are weights of at least 1 on every row that
// balance the signed rows: the certificate of overlap. Damped Newton steps
// from b = 0 (the Hessian sum_i e^(-a_i b) x_i x_i', each step halved until
// F falls by a ten-thousandth of what its slope promises, whole steps once
// they promise little) find it in a few dozen passes over the rows, far
// cheaper than a program over every row. The steps stop once
// the weighted sum is below balance_share of the weighted size of the rows
// in every coordinate, after `iterations` steps, or once a b puts every row on
// its class's side (F has no minimum: the classes separate). Chunks of rows
// are summed in chunk order: the same bits on any number of threads.
//
// On many rows the weights may be free on a spread S of them alone, the
// others held at 1: F(b) = sum_{i in S} e^(-a_i b) - a_i b - c b, with c
// the sum of a_i over the rows held, has at its minimum
// sum_{i in S} mu_i a_i + c = 0, the same certificate at the cost of steps
// over S.
#include "fp_strict.h"

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "elementary.h"
#include "entries/entries.h"
#include "newton.h"
#include "threads/threads.h"

namespace quorvane {
namespace {

// the weighted sum counts as vanished below this share of the weighted size,
// or below stalled_share once whole steps no longer shrink it (the R function
// checks to 1e-9 of it)
constexpr double balance_share = 1e-12, stalled_share = 1e-10;
// Where the Newton decrement (-slope, F's fall that the step promises) is
// below this, whole steps are taken (they converge quadratically from there)
constexpr double full_steps = 0.1;
// a step is halved at most this many times
constexpr int max_halvings = 40;

struct Rows {
    const double* z;  // n x p, column-major
    const int* cls;
    const double* size;  // each row's largest magnitude, at least 1 (the intercept)
    int n, p;
    // the rows held at weight 1: the sum of their a_i (p + 1, intercept
    // first; empty without such rows) and of their sizes
    std::vector<double> held;
    double held_size = 0;
};

// One chunk's sums at b: F, the weighted size sum mu_i size_i, the least
// a_i b and, when asked, the upper triangle of the Hessian and sum mu_i a_i.
struct Part {
    std::vector<double> h, g;
    double value = 0, size = 0, least = 0;
    explicit Part(int q) : h(static_cast<size_t>(q) * q), g(q) {}
};

struct Buffers {
    std::vector<double> t, tail, e, r, scratch, ones, xw;
    std::vector<int> k;
    Buffers()
        : t(chunk_rows), tail(chunk_rows), e(chunk_rows), r(chunk_rows), scratch(chunk_rows),
          ones(chunk_rows, 1.0), xw(chunk_rows), k(chunk_rows)
    {
    }
};

// mu: where not null, the chunk's weights 1 + e^(-a_i b) go to its rows
void chunk_part(const Rows& d, const std::vector<double>& b, int chunk, bool derivatives,
                Buffers& buf, Part& part, double* mu)
{
    const int lo = chunk * chunk_rows, m = std::min(d.n, lo + chunk_rows) - lo;
    const ChunkRows x{d.z, d.n, d.p, lo, m, buf.ones.data()};
    double *t = buf.t.data(), *e = buf.e.data(), *tail = buf.tail.data();
    linear_predictor(x, b, t);
    for (int i = 0; i < m; ++i) {
        t[i] = (d.cls[lo + i] == 1 ? 1.0 : -1.0) * t[i];  // a_i b
        buf.scratch[i] = -std::fabs(t[i]);
    }
    // e^(-t) from e^(-|t|): itself, or its reciprocal (infinite once
    // e^(-|t|) underflows, which the step's halving then avoids)
    exp_nonpositive_rows(buf.scratch.data(), tail, buf.k.data(), m);
    for (int i = 0; i < m; ++i) e[i] = t[i] >= 0 ? tail[i] : 1.0 / tail[i];
    part.value = 0;
    part.size = 0;
    part.least = HUGE_VAL;
    for (int i = 0; i < m; ++i) {
        part.value += e[i] - t[i];
        part.size += (1.0 + e[i]) * d.size[lo + i];
        part.least = std::min(part.least, t[i]);
    }
    if (mu)
        for (int i = 0; i < m; ++i) mu[lo + i] = 1.0 + e[i];
    if (!derivatives) return;
    for (int i = 0; i < m; ++i) buf.r[i] = (d.cls[lo + i] == 1 ? 1.0 : -1.0) * (1.0 + e[i]);
    std::fill(part.h.begin(), part.h.end(), 0.0);
    cross_products(x, e, buf.r.data(), buf.xw.data(), part.h.data(), part.g.data());
}

class Balance {
public:
    Balance(const Rows& d, int threads)
        : d_(d), q_(d.p + 1), nchunks_((d.n + chunk_rows - 1) / chunk_rows),
          lanes_(std::max(1, std::min(threads, nchunks_))), parts_(nchunks_, Part(q_)),
          buffers_(lanes_)
    {
    }

    // The sums at b, added in chunk order; mu as for chunk_part.
    Part at(const std::vector<double>& b, bool derivatives, double* mu = nullptr)
    {
        for_chunks_in_lanes(nchunks_, lanes_, [&](int c, int lane) {
            chunk_part(d_, b, c, derivatives, buffers_[lane], parts_[c], mu);
        });
        Part total(derivatives ? q_ : 0);
        total.least = HUGE_VAL;
        for (const Part& p : parts_) {
            total.value += p.value;
            total.size += p.size;
            total.least = std::min(total.least, p.least);
            if (!derivatives) continue;
            for (size_t k = 0; k < total.h.size(); ++k) total.h[k] += p.h[k];
            for (int j = 0; j < q_; ++j) total.g[j] += p.g[j];
        }
        if (!d_.held.empty()) {  // - c b, and the held rows' weights 1
            double cb = 0;
            for (int j = 0; j < q_; ++j) cb += d_.held[j] * b[j];
            total.value -= cb;
            total.size += d_.held_size;
            if (derivatives)
                for (int j = 0; j < q_; ++j) total.g[j] += d_.held[j];
        }
        return total;
    }

    int q() const { return q_; }

private:
    const Rows& d_;
    int q_, nchunks_, lanes_;
    std::vector<Part> parts_;
    std::vector<Buffers> buffers_;
};

double gap(const Part& s)
{
    double largest = 0;
    for (double v : s.g) largest = std::max(largest, std::fabs(v));
    return largest;
}

bool balanced(const Part& s, double share)
{
    return std::isfinite(s.size) && gap(s) <= share * s.size;
}

enum class Outcome { found, none, interrupted };

// Newton's steps from b = 0; mu gets the weights when they are found.
Outcome newton_weights(const Rows& d, int iterations, int threads, double* mu)
{
    Balance f(d, threads);
    const int q = f.q();
    std::vector<double> b(q, 0.0), trial(q);
    Part now = f.at(b, true);
    for (int step = 0;; ++step) {
        if (balanced(now, balance_share)) break;
        if (step == iterations || (step > 0 && now.least >= 0)) return Outcome::none;
        if (interrupt_pending()) return Outcome::interrupted;
        std::vector<double> delta = now.g;  // the Newton step solves h delta = -grad F = g
        if (!cholesky_solve(now.h, delta, q)) return Outcome::none;
        double slope = 0;  // of F along delta: -g . delta
        for (int j = 0; j < q; ++j) slope -= now.g[j] * delta[j];
        if (!(slope < 0)) return Outcome::none;
        if (-slope <= full_steps) {
            // near the minimum F's fall is below its rounding: whole steps,
            // while the weighted sum shrinks
            for (int j = 0; j < q; ++j) trial[j] = b[j] + delta[j];
            Part next = f.at(trial, true);
            if (!(gap(next) < gap(now))) {
                if (!balanced(now, stalled_share)) return Outcome::none;
                break;
            }
            b.swap(trial);
            now = std::move(next);
            continue;
        }
        double share = 1;
        bool fell = false;
        for (int halving = 0; halving <= max_halvings && !fell; ++halving, share *= 0.5) {
            for (int j = 0; j < q; ++j) trial[j] = b[j] + share * delta[j];
            const double value = f.at(trial, false).value;
            fell = value <= now.value + 1e-4 * share * slope;
        }
        if (!fell) return Outcome::none;
        b.swap(trial);
        now = f.at(b, true);
    }
    f.at(b, false, mu);
    return Outcome::found;
}

} // namespace
} // namespace quorvane

namespace quorvane {
namespace {

// Each row's size: its largest magnitude, at least 1 (the intercept).
double row_size(const double* z, int n, int p, int i)
{
    double size = 1.0;
    for (int j = 0; j < p; ++j) size = std::max(size, std::fabs(z[static_cast<size_t>(j) * n + i]));
    return size;
}

// The weights on every row of z, by Newton's steps on all of them or, with
// `free` (0-based, increasing), on those alone with the others held at 1.
Outcome weights_on(const double* z, int n, int p, const int* cls, const std::vector<int>& free,
                   int most, int lanes, std::vector<double>& mu)
{
    mu.assign(n, 1.0);
    if (free.empty()) {
        std::vector<double> size(n);
        for (int i = 0; i < n; ++i) size[i] = row_size(z, n, p, i);
        return newton_weights({z, cls, size.data(), n, p, {}, 0.0}, most, lanes, mu.data());
    }
    const int m = static_cast<int>(free.size());
    std::vector<double> spread(static_cast<size_t>(m) * p), size(m), held(p + 1, 0.0), on(m);
    std::vector<int> spread_cls(m);
    for (int j = 0; j < p; ++j)
        for (int t = 0; t < m; ++t)
            spread[static_cast<size_t>(j) * m + t] = z[static_cast<size_t>(j) * n + free[t]];
    for (int t = 0; t < m; ++t) {
        spread_cls[t] = cls[free[t]];
        size[t] = row_size(z, n, p, free[t]);
    }
    double held_size = 0.0;
    for (int i = 0, t = 0; i < n; ++i) {  // the held rows, in row order
        if (t < m && free[t] == i) {
            ++t;
            continue;
        }
        const double s = cls[i] == 1 ? 1.0 : -1.0;
        held[0] += s;
        for (int j = 0; j < p; ++j) held[j + 1] += s * z[static_cast<size_t>(j) * n + i];
        held_size += row_size(z, n, p, i);
    }
    const Outcome outcome = newton_weights({spread.data(), spread_cls.data(), size.data(), m, p,
                                            held, held_size},
                                           most, lanes, on.data());
    if (outcome == Outcome::found)
        for (int t = 0; t < m; ++t) mu[free[t]] = on[t];
    return outcome;
}

} // namespace
} // namespace quorvane

// z: n x p doubles (the standardised distinct rows), cls: n integers 0/1,
// iterations: the most Newton steps, threads, free: the rows whose weights
// are free (1-based, increasing), the others held at 1, or NULL: every row.
// Returns the weights mu (n doubles, each at least 1) whose signed rows'
// sum vanishes; NULL when the steps did not find them, FALSE when
// interrupted.
extern "C" SEXP quorvane_overlap_weights(SEXP z, SEXP cls, SEXP iterations, SEXP threads,
                                         SEXP free)
{
    using namespace quorvane;
    const Dims dims = double_matrix(z, "z");
    const int n = dims.rows, p = dims.cols;
    require(cls, INTSXP, n, "cls");
    const int most = one_int(iterations, 0, "iterations"), lanes = one_int(threads, 1, "threads");
    if (free != R_NilValue) {
        if (TYPEOF(free) != INTSXP || XLENGTH(free) == 0)
            Rf_error("quorvane: free must be an integer vector of at least one row");
        require_indexes(free, n, "free");
        for (R_xlen_t t = 1; t < XLENGTH(free); ++t)
            if (INTEGER(free)[t] <= INTEGER(free)[t - 1])
                Rf_error("quorvane: free must be increasing");
    }
    std::vector<double> mu;
    Outcome outcome = Outcome::none;
    const Failure failed = attempt([&] {
        const std::vector<int> rows = free != R_NilValue ? rows_of(free) : std::vector<int>();
        outcome = weights_on(REAL(z), n, p, INTEGER(cls), rows, most, lanes, mu);
    });
    if (failed) {
        std::vector<double>().swap(mu);
        raise(failed, "the overlap weights");
    }
    if (outcome == Outcome::interrupted) return Rf_ScalarLogical(FALSE);
    if (outcome == Outcome::none) return R_NilValue;
    return doubles_of(mu);
}
