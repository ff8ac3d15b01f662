// Logistic regression of a 0/1 class on the standardised distinct rows, with
// weights, by Newton's method (as iteratively reweighted least squares):
// each step is one pass over the rows for the weighted cross-product and the
// gradient, then a Cholesky solve of the small (p + 1) x (p + 1) system. The
// pass runs on threads in fixed chunks of rows whose sums are added in chunk
// order, so the result is the same on any number of threads. The candidates
// of the R function need a direction, not a converged estimate: the steps
// stop as glm's do (relative change of the deviance below 1e-8) or after
// `iterations`, and fits that diverge (separated classes) still give one.
#include "fp_strict.h"

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "call_args.h"
#include "parallel.h"

namespace quorvane {
namespace {

constexpr int chunk_rows = 4096;

struct Data {
    const double* z;  // n x p, column-major
    const int* cls;
    const double* w;
    int n, p;
};

// One chunk's share: the upper triangle of sum w p (1 - p) x x' (x = (1, z)),
// sum w (y - p) x and the deviance, over its rows. The chunk is worked column
// by column (the linear predictor, then the weights, then one dot product per
// pair of columns), each dot product in four running sums over the rows
// i = 0, 1, 2, 3 mod 4 added at the end: a fixed order, and four independent
// chains of additions instead of one.
struct Sums {
    std::vector<double> h, g;
    double deviance = 0;
};

// sum_i a_i b_i c_i over m rows (b = nullptr: sum_i a_i c_i)
double dot3(const double* a, const double* b, const double* c, int m)
{
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int i = 0;
    if (b) {
        for (; i + 4 <= m; i += 4) {
            s0 += a[i] * b[i] * c[i];
            s1 += a[i + 1] * b[i + 1] * c[i + 1];
            s2 += a[i + 2] * b[i + 2] * c[i + 2];
            s3 += a[i + 3] * b[i + 3] * c[i + 3];
        }
        for (; i < m; ++i) s0 += a[i] * b[i] * c[i];
    } else {
        for (; i + 4 <= m; i += 4) {
            s0 += a[i] * c[i];
            s1 += a[i + 1] * c[i + 1];
            s2 += a[i + 2] * c[i + 2];
            s3 += a[i + 3] * c[i + 3];
        }
        for (; i < m; ++i) s0 += a[i] * c[i];
    }
    return (s0 + s1) + (s2 + s3);
}

void chunk_sums(const Data& d, const std::vector<double>& b, int chunk, Sums& s)
{
    const int q = d.p + 1, lo = chunk * chunk_rows, m = std::min(d.n, lo + chunk_rows) - lo;
    s.h.assign(static_cast<size_t>(q) * q, 0.0);
    s.g.assign(q, 0.0);
    s.deviance = 0;
    const double* w = d.w + lo;
    std::vector<double> eta(m, b[0]), wvar(m), wresid(m);
    for (int j = 0; j < d.p; ++j) {
        const double* col = d.z + static_cast<size_t>(j) * d.n + lo;
        for (int i = 0; i < m; ++i) eta[i] += b[j + 1] * col[i];
    }
    for (int i = 0; i < m; ++i) {
        const double mu = 1.0 / (1.0 + std::exp(-eta[i]));
        const bool one = d.cls[lo + i] == 1;
        wvar[i] = w[i] * (mu * (1.0 - mu));
        wresid[i] = w[i] * ((one ? 1.0 : 0.0) - mu);
        // the deviance from eta directly, so that it stays finite where mu rounds to 0 or 1
        const double loss = one ? std::log1p(std::exp(-eta[i])) : std::log1p(std::exp(eta[i]));
        s.deviance += 2.0 * w[i] * (std::isfinite(loss) ? loss : std::fabs(eta[i]));
    }
    // column 0 of x is the constant 1: its sums are plain sums of the weights
    std::vector<double> ones(m, 1.0);
    auto column = [&](int j) { return j == 0 ? ones.data() : d.z + static_cast<size_t>(j - 1) * d.n + lo; };
    for (int j = 0; j < q; ++j) {
        const double* xj = column(j);
        s.g[j] = dot3(wresid.data(), nullptr, xj, m);
        for (int k = j; k < q; ++k) s.h[static_cast<size_t>(j) * q + k] = dot3(xj, wvar.data(), column(k), m);
    }
}

// Solves h delta = g by Cholesky (upper triangle of h); a ridge grows from
// 1e-10 of the largest diagonal entry while h is not positive definite.
bool cholesky_solve(std::vector<double> h, std::vector<double>& g, int q)
{
    double top = 0;
    for (int j = 0; j < q; ++j) top = std::max(top, h[static_cast<size_t>(j) * q + j]);
    if (!(top > 0)) return false;
    const std::vector<double> original = h;
    for (double ridge = 0; ridge <= top; ridge = ridge == 0 ? 1e-10 * top : ridge * 100) {
        h = original;
        for (int j = 0; j < q; ++j) h[static_cast<size_t>(j) * q + j] += ridge;
        bool ok = true;
        for (int j = 0; j < q && ok; ++j) {        // h = r' r, r upper, in place
            for (int k = 0; k < j; ++k) {
                double s = h[static_cast<size_t>(k) * q + j];
                for (int m = 0; m < k; ++m)
                    s -= h[static_cast<size_t>(m) * q + k] * h[static_cast<size_t>(m) * q + j];
                h[static_cast<size_t>(k) * q + j] = s / h[static_cast<size_t>(k) * q + k];
            }
            double s = h[static_cast<size_t>(j) * q + j];
            for (int m = 0; m < j; ++m) {
                const double r = h[static_cast<size_t>(m) * q + j];
                s -= r * r;
            }
            if (!(s > 0)) ok = false;
            else h[static_cast<size_t>(j) * q + j] = std::sqrt(s);
        }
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

// Newton steps from b; returns the number of steps taken, or -1 when an
// interrupt is pending (checked between steps, without leaving C++ by a jump).
int newton(const Data& d, std::vector<double>& b, int iterations, int threads)
{
    const int q = d.p + 1, nchunks = (d.n + chunk_rows - 1) / chunk_rows;
    std::vector<Sums> parts(nchunks);
    double deviance_before = 0;
    int step = 0;
    for (; step < iterations; ++step) {
        if (interrupt_pending()) return -1;
        for_chunks(nchunks, threads, [&](int c) { chunk_sums(d, b, c, parts[c]); });
        std::vector<double> h(static_cast<size_t>(q) * q, 0.0), g(q, 0.0);
        double deviance = 0;
        for (const Sums& s : parts) {               // in chunk order: the same on any threads
            for (size_t k = 0; k < h.size(); ++k) h[k] += s.h[k];
            for (int j = 0; j < q; ++j) g[j] += s.g[j];
            deviance += s.deviance;
        }
        if (step > 0 && std::fabs(deviance - deviance_before) / (std::fabs(deviance) + 0.1) < 1e-8)
            break;
        deviance_before = deviance;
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
// weight: n doubles, start: p + 1 doubles (intercept first) or NULL (0),
// iterations: the most Newton steps, threads. Returns the p + 1
// coefficients, intercept first, with the attribute "steps"; NULL when
// interrupted.
extern "C" SEXP quorvane_logistic(SEXP z, SEXP cls, SEXP weight, SEXP start, SEXP iterations,
                                  SEXP threads)
{
    using namespace quorvane;
    const Dims dims = double_matrix(z, "z");
    const int n = dims.rows, p = dims.cols;
    require(cls, INTSXP, n, "cls");
    require(weight, REALSXP, n, "weight");
    if (start != R_NilValue) require(start, REALSXP, static_cast<R_xlen_t>(p) + 1, "start");
    const int most = one_int(iterations, 0, "iterations"), lanes = one_int(threads, 1, "threads");
    std::vector<double> b(p + 1, 0.0);
    if (start != R_NilValue) b.assign(REAL(start), REAL(start) + p + 1);
    int steps = 0;
    bool failed = false;
    try {
        steps = newton({REAL(z), INTEGER(cls), REAL(weight), n, p}, b, most, lanes);
    } catch (...) {
        failed = true;
    }
    if (failed) Rf_error("quorvane: not enough memory for the logistic fit");
    if (steps < 0) return R_NilValue;  // interrupted: the R caller signals it
    SEXP out = PROTECT(doubles_of(b));
    Rf_setAttrib(out, Rf_install("steps"), Rf_ScalarInteger(steps));
    UNPROTECT(1);
    return out;
}
