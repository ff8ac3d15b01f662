// What only native code can see: arrays passed twice as the same storage,
// a routine's double result, the console call of the driver, a search whose
// subsets are all evaluated outside the caller's work arrays, and the
// extent checks of a checked build, the accuracy of the logistic fit's own
// exponential and logarithm, the same bits of its cross-products, its
// Cholesky solve and the search's projections on every vector unit,
// chunks on threads that throw, and the exact sign of an orientation where
// rounding would hide or flip it.
#include "fp_strict.h"  // as the library's sources: no contraction

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "exports.h"
#include "fits/elementary.h"
#include "fits/newton.h"
#include "search/search.h"
#include "sweep/plane.h"
#include "threads/threads.h"

#include <atomic>
#include <climits>
#include <stdexcept>

#ifdef QUORVANE_CHECKED
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace quorvane;

static int intpr_calls = 0;
extern "C" void intpr_(const char* label, int* nchar, int* data, int* ndata)
{
    if (*nchar == 34 && std::strncmp(label, "--> Because NP=1, NDIR is set to 1", 34) == 0 &&
        *data == 1 && *ndata == 1)
        ++intpr_calls;
    else
        intpr_calls = -1000;
}

static int passed = 0, failed = 0, skipped = 0;
#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (cond) ++passed;                                                          \
        else { ++failed; std::printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #cond); } \
    } while (0)

// Whether this processor has `unit`, so that its kernels run here. A unit it
// lacks would give the plain path back and compare it with itself: the
// check is skipped, counted and said instead of passed.
static bool runs_here(VectorUnit unit, const char* check)
{
    if (vector_unit(unit) == unit) return true;
    ++skipped;
    std::printf("SKIPPED %s on %s: this processor lacks it\n", check,
                unit == VectorUnit::avx512 ? "AVX-512" : "AVX2");
    return false;
}

// The xorshift generator the checks draw their values from.
struct Xorshift {
    std::uint64_t state;
    std::uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // uniform in [0, 1), from the top 53 bits
    double unit() { return (next() >> 11) * 0x1p-53; }
    // a uniform value times 2^((the bits from `top` on) - offset), negative
    // where the lowest bit is set: values of many magnitudes and both signs
    double scaled(int top, int offset)
    {
        const std::uint64_t s = next();
        return (s & 1 ? -1.0 : 1.0) *
               std::ldexp((s >> 11) * 0x1p-53, static_cast<int>(s >> top) - offset);
    }
};

static bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

static void eigen_in_place()
{
    const int n = 4;
    std::vector<double> a = {4, 1, -2, 2, 9, 2, 0, 1, 9, 9, 3, -2, 9, 9, 9, -1};  // lower triangle used
    std::vector<double> w(n), z(n * n), fv1(n), w2(n), fv2(n);
    int ierr = -1, ierr2 = -1;
    eigen_(&n, &n, a.data(), w.data(), z.data(), fv1.data(), &ierr);
    std::vector<double> az = a;
    eigen_(&n, &n, az.data(), w2.data(), az.data(), fv2.data(), &ierr2);
    CHECK(ierr == 0 && ierr2 == 0);
    CHECK(same_bits(w, w2));
    CHECK(same_bits(z, az));

    std::vector<double> d(n), e(n), q(n * n), d2(n), e2(n);
    tred2_(&n, &n, a.data(), d.data(), e.data(), q.data());
    std::vector<double> aq = a;
    tred2_(&n, &n, aq.data(), d2.data(), e2.data(), aq.data());
    CHECK(same_bits(d, d2) && same_bits(e, e2) && same_bits(q, aq));
}

static void pythag_results()
{
    double a = 3, b = 4, c = 5, d = -12;
    CHECK(pythag_(&a, &b) == std::nextafter(5.0, 6.0));
    CHECK(pythag_(&c, &d) == std::nextafter(13.0, 0.0));
    double nan = std::nan(""), inf = INFINITY;
    CHECK(std::isnan(pythag_(&nan, &a)));
    CHECK(pythag_(&inf, &inf) == inf);
}

static void driver_message_once()
{
    // 12 rows, 2 columns on one line: the pass in dimension 2 collapses, the
    // one in dimension 1 announces itself
    const int n = 12, np = 2;
    std::vector<double> xu(n * 3);
    for (int i = 0; i < n; ++i) {
        xu[i] = i * 0.37 - 1;
        xu[n + i] = 2 * xu[i] + 1;
        xu[2 * n + i] = 0;
    }
    std::vector<int> mult(n, 1), isign(n), ivec(10 * n, 0);
    for (int i = 0; i < n; ++i) isign[i] = (i % 3 == 0) ? 1 : -1;
    std::vector<double> work(np), proj(n), evec(np * np), eval(np), cov(np * np), xmean(np),
        xscale(np, 1.0), dir(np), tval(n);
    int np1 = 0, npcur = np, ndir = 40, nbest = 0, nsin = 0, nu = n;
    std::vector<int> jsamp(np);
    double eps = 1e-6;
    int* iv = ivec.data();
    intpr_calls = 0;
    rdepth_(&n, &nu, &np, &np1, &npcur, &ndir, xu.data(), mult.data(), work.data(),
            isign.data(), iv, proj.data(), jsamp.data(), &eps, evec.data(), eval.data(),
            cov.data(), xmean.data(), &nbest, &nsin, xscale.data(), dir.data(), iv + n,
            iv + 2 * n, tval.data(), iv + 3 * n, iv + 4 * n, iv + 5 * n, iv + 6 * n,
            iv + 7 * n, iv + 8 * n, iv + 9 * n);
    CHECK(intpr_calls == 1);
    CHECK(npcur == 1 && np1 == 2 && ndir == 1);
    CHECK(nbest >= 0 && nbest <= n / 2);
}

// Lanes that evaluate every run in work arrays of their own, one run after
// the other: what the caller's arrays hold at the end, and the eigenvectors
// that a collapse hands to the reduction, come only from the pass's merge.
struct ForeignLanes : Lanes {
    std::vector<double> doubles, best;
    std::vector<int> ints, spare;
    SearchWork work;
    std::vector<Run> storage = std::vector<Run>(8);
    int p;
    ForeignLanes(index_t n, int p_)
        : doubles(work_doubles(n, p_)), best(8 * p_), ints(work_ints(n, p_)), spare(p_), p(p_)
    {
        work = carve_work(doubles.data(), ints.data(), n, p);
    }
    int count() const override { return 2; }
    Run* runs(int np) override
    {
        for (int i = 0; i < 8; ++i) storage[i].best = vec(best.data() + i * p, np);
        return storage.data();
    }
    Vec<int> scratch() override { return vec(spare.data(), p); }
    int evaluate(Run* r, int nruns, const RunJob& job, const SearchWork&) override
    {
        for (int i = 0; i < nruns; ++i) {
            evaluate_run(r[i], *job.rows, work, job.nu, job.np, job.eps, job.prune, job.beat);
            if (r[i].ending != Ending::none) return i + 1;
        }
        return nruns;
    }
};

// The work arrays of one search, and the rows it changes, as plain storage.
struct Searched {
    std::vector<double> doubles, xu, dir;
    std::vector<int> ints;
    int nbest = -7, nsin = -7, np1 = 0, npcur = 0, ndir = 0;
};

static Searched search_rows(const std::vector<double>& xu0, const std::vector<int>& mult,
                            const std::vector<int>& sign, int n, int p, int ndir, Lanes* lanes)
{
    Searched r;
    r.doubles.assign(work_doubles(n, p), 0.0);
    r.ints.assign(work_ints(n, p), 0);
    r.xu = xu0;
    r.dir.assign(p, 0.0);
    std::vector<double> scale(p, 1.0);
    SearchWork w = carve_work(r.doubles.data(), r.ints.data(), n, p);
    Pass pass = fast_pass();
    pass.announce = false;
    pass.lanes = lanes;
    r.npcur = p;
    r.ndir = ndir;
    rdepth(mat(r.xu.data(), n, n, p + 1), vec<const int>(mult.data(), n),
           vec<const int>(sign.data(), n), vec<const double>(scale.data(), p),
           vec(r.dir.data(), p), w, n, p, r.np1, r.npcur, r.ndir, 1e-6, r.nbest, r.nsin, pass);
    return r;
}

static void collapse_in_a_worker()
{
    // 300 rows on a line inside a plane of three columns and two rows off the
    // line: the subsets on the line are counted, the first one that takes a
    // row off the line (the 11th) collapses, in the sixth run of two subsets,
    // in a lane that is not the caller's
    const int n = 302, p = 3;
    std::vector<double> xu(n * (p + 1));
    std::vector<int> mult(n, 1), sign(n);
    for (int i = 0; i < n; ++i) {
        double a = i < 300 ? 0.0 : (i == 300 ? 1.0 : 2.0);
        double b = i < 300 ? (i + 1) / 100.0 : (i == 300 ? 0.3 : -1.0);
        xu[i] = a;
        xu[n + i] = b;
        xu[2 * n + i] = a + b;
        sign[i] = (i * 7) % 3 == 0 ? 1 : -1;
        mult[i] = 1 + i % 2;
    }
    for (int ndir : {10, 400}) {
        Searched literal = search_rows(xu, mult, sign, n, p, ndir, nullptr);
        ForeignLanes lanes(n, p);
        Searched merged = search_rows(xu, mult, sign, n, p, ndir, &lanes);
        CHECK(literal.npcur == (ndir == 10 ? 3 : 2));  // 10 subsets end before the collapse
        CHECK(literal.nbest == merged.nbest && literal.nsin == merged.nsin);
        CHECK(literal.npcur == merged.npcur && literal.np1 == merged.np1);
        CHECK(same_bits(literal.xu, merged.xu));
        CHECK(same_bits(literal.dir, merged.dir));
        // every work array, per-row entries beyond the groups excepted
        SearchWork a = carve_work(literal.doubles.data(), literal.ints.data(), n, p);
        SearchWork b = carve_work(merged.doubles.data(), merged.ints.data(), n, p);
        auto same = [](auto u, auto v, index_t m) {
            return std::memcmp(u.first(m), v.first(m), sizeof(*u.base) * m) == 0;
        };
        const int k = literal.npcur;
        CHECK(same(a.jsamp, b.jsamp, k) && same(a.xmean, b.xmean, k) && same(a.eval, b.eval, k));
        CHECK(same(a.evec, b.evec, k * k) && same(a.cov, b.cov, k * k) && same(a.work, b.work, k));
        CHECK(same(a.proj, b.proj, n) && same(a.isignc, b.isignc, n) && same(a.idx, b.idx, n));
        CHECK(same(a.iresp, b.iresp, n) && same(a.iwt, b.iwt, n));
        int ngroup = 0;
        while (ngroup < n && a.ncum0(ngroup + 1) + a.ncum1(ngroup + 1) < 453) ++ngroup;
        ++ngroup;  // the group whose cumulative weights reach the total, 453
        CHECK(ngroup <= n && same(a.tval, b.tval, ngroup) && same(a.nposg, b.nposg, ngroup) &&
              same(a.ncum0, b.ncum0, ngroup) && same(a.ncum1, b.ncum1, ngroup));
    }
}

// Lanes that share the round's bests, evaluating its runs one after the
// other in a given order: last-first, every later run's best is known before
// an earlier run starts, which is where a tie must still go to the earlier
// subset.
struct SharingLanes : ForeignLanes {
    bool backwards;
    std::atomic<int> bests[8];
    SharingLanes(index_t n, int p_, bool backwards_) : ForeignLanes(n, p_), backwards(backwards_) {}
    int evaluate(Run* r, int nruns, const RunJob& job, const SearchWork&) override
    {
        for (int i = 0; i < nruns; ++i) bests[i].store(INT_MAX);
        int end = nruns;
        for (int k = 0; k < nruns; ++k) {
            const int i = backwards ? nruns - 1 - k : k;
            if (i >= end) continue;
            evaluate_run(r[i], *job.rows, work, job.nu, job.np, job.eps, job.prune, job.beat,
                         RoundBests{bests, nruns, i});
            if (r[i].ending != Ending::none) end = i + 1;
        }
        return end;
    }
};

static void shared_bests_keep_the_earliest()
{
    // two clusters of the classes and one row of the first class inside the
    // second: most directions count that row alone, in every run of a round,
    // and the earliest of them must win whichever run finishes first
    const int n = 61, p = 2;
    std::vector<double> xu(n * (p + 1));
    std::vector<int> mult(n, 1), sign(n);
    for (int i = 0; i < n; ++i) {
        const bool first = i % 2 == 0 || i == n - 1;
        xu[i] = (first ? 1.0 : -1.0) * (1.0 + (i * 7 % 11) / 10.0);
        xu[n + i] = (i * 5 % 13) / 4.0 - 1.5;
        sign[i] = first ? 1 : -1;
    }
    xu[n - 1] = -1.5;
    for (int ndir : {16, 40, 300}) {
        Searched literal = search_rows(xu, mult, sign, n, p, ndir, nullptr);
        CHECK(literal.nbest == 1);
        for (bool backwards : {false, true}) {
            SharingLanes lanes(n, p, backwards);
            Searched shared = search_rows(xu, mult, sign, n, p, ndir, &lanes);
            CHECK(literal.nbest == shared.nbest && literal.nsin == shared.nsin);
            CHECK(same_bits(literal.dir, shared.dir));
        }
    }
}

static void views_stop_outside_their_extent()
{
#ifdef QUORVANE_CHECKED
    pid_t child = fork();
    if (child == 0) {
        if (!std::freopen("/dev/null", "w", stderr)) _exit(1);  // the message is expected
        int buffer[4] = {0, 0, 0, 0};
        Vec<int> v = vec(buffer, 3);
        v(4) = 1;  // inside the buffer, outside the view
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    CHECK(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
#endif
}

// Units in the last place between a double and a long double reference.
static long double ulps(double got, long double want)
{
    if (want == 0) return got == 0 ? 0 : 1e30L;
    int e;
    std::frexp(static_cast<double>(want), &e);
    return std::fabs(static_cast<long double>(got) - want) / std::ldexp(1.0L, e - 53);
}

static void elementary_functions()
{
    long double worst_exp = 0, worst_log = 0;
    for (int k = 0; k <= 200000; ++k) {
        // x over [-708, 0] (normal results), denser near 0; t over [0, 1]
        const double x = -708.0 * std::pow(k / 200000.0, 3.0), t = k / 200000.0;
        worst_exp = std::max(worst_exp, ulps(exp_nonpositive(x), std::exp(static_cast<long double>(x))));
        worst_log = std::max(worst_log, ulps(log1p_unit(t, 1.0 / (1.0 + t)),
                                             std::log1p(static_cast<long double>(t))));
    }
    CHECK(worst_exp <= 1.5);
    CHECK(worst_log <= 4.0);
    CHECK(exp_nonpositive(0.0) == 1.0 && exp_nonpositive(-0.0) == 1.0);
    CHECK(exp_nonpositive(-745.0) == 0x1p-1074);              // the least subnormal
    CHECK(exp_nonpositive(-746.5) == 0.0 && exp_nonpositive(-HUGE_VAL) == 0.0);
    CHECK(std::isnan(exp_nonpositive(NAN)));
    const double sub = exp_nonpositive(-720.0);                // subnormal, rounded once
    CHECK(sub == static_cast<double>(std::exp(-720.0L)));
    CHECK(log1p_unit(0.0, 1.0) == 0.0 && log1p_unit(0x1p-60, 1.0) == 0x1p-60);

    // the row versions give each value's bits, the rows past the last eight
    // included
    std::vector<double> x = {0.0, -0.0, -745.0, -746.5, -HUGE_VAL, NAN, -720.0, -1e-300};
    for (int k = 0; k < 1003; ++k) x.push_back(-40.0 * std::pow(k / 1003.0, 2.0));
    const int m = static_cast<int>(x.size());
    std::vector<double> e(m), t(m), inv_u(m), lg(m), s(m);
    std::vector<int> scratch(m);
    exp_nonpositive_rows(x.data(), e.data(), scratch.data(), m);
    for (int i = 0; i < m; ++i) {
        t[i] = std::isnan(x[i]) ? 0.5 : std::exp(x[i]);
        inv_u[i] = 1.0 / (1.0 + t[i]);
    }
    log1p_unit_rows(t.data(), inv_u.data(), lg.data(), s.data(), m);
    int same = 0;
    for (int i = 0; i < m; ++i) {
        const double e1 = exp_nonpositive(x[i]), l1 = log1p_unit(t[i], inv_u[i]);
        same += std::memcmp(&e1, &e[i], sizeof e1) == 0 && std::memcmp(&l1, &lg[i], sizeof l1) == 0;
    }
    CHECK(same == m);
}

// The fits' cross-products have the same bits on the wider vector units as
// on pairs: every row count mod 4 (the rows past the last four), odd and
// even column counts (the last row of h alone), blocks of 8 and 4 columns, signed zeros, subnormal
// weights and values of every magnitude.
static void cross_products_either_unit()
{
    Xorshift draw{88172645463325252ULL};
    auto next = [&] { return draw.scaled(58, 20); };
    std::vector<VectorUnit> units;
    for (VectorUnit unit : {VectorUnit::avx2, VectorUnit::avx512})
        if (runs_here(unit, "the fits' cross-products")) units.push_back(unit);
    if (units.empty()) return;
    int same = 0, cases = 0;
    for (int p : {0, 1, 2, 5, 8, 13, 22}) {
        for (int m : {1, 3, 4, 6, 7, 9, 33, 130}) {
            const int n = m + 5, q = p + 1;
            std::vector<double> z(static_cast<size_t>(n) * p), v(m), r(m), ones(m, 1.0), xw(m);
            for (double& e : z) e = next();
            for (int i = 0; i < m; ++i) {
                v[i] = i % 5 == 0 ? 0x1p-1070 : std::fabs(next());
                r[i] = i % 7 == 0 ? -0.0 : next();
            }
            if (p > 0) z[5] = -0.0;
            const ChunkRows x{z.data(), n, p, 5, m, ones.data()};
            std::vector<double> h0(static_cast<size_t>(q) * q, 0.0), g0(q);
            cross_products(x, v.data(), r.data(), xw.data(), h0.data(), g0.data(),
                           VectorUnit::pairs);
            for (VectorUnit unit : units) {
                std::vector<double> h(h0.size(), 0.0), g(q);
                cross_products(x, v.data(), r.data(), xw.data(), h.data(), g.data(), unit);
                same += same_bits(h, h0) && same_bits(g, g0);
                ++cases;
            }
        }
    }
    CHECK(same == cases);
}

// The fits' linear predictor is b0 plus each column's term in column order,
// row by row, with the same bits on every unit: every row count mod 4, column
// counts past the last four, signed zeros and values of every magnitude.
static void linear_predictor_in_order()
{
    Xorshift draw{0x9E3779B97F4A7C15ULL};
    auto next = [&] { return draw.scaled(58, 30); };
    int same = 0, cases = 0;
    for (int p : {0, 1, 3, 4, 5, 9, 17}) {
        for (int m : {1, 2, 3, 5, 8, 11, 70}) {
            const int n = m + 3;
            std::vector<double> z(static_cast<size_t>(n) * p), b(p + 1), ones(m, 1.0);
            for (double& e : z) e = next();
            for (double& e : b) e = next();
            if (p > 0) z[3] = -0.0;
            if (p > 1) b[2] = -0.0;
            const ChunkRows x{z.data(), n, p, 3, m, ones.data()};
            std::vector<double> want(m);
            for (int i = 0; i < m; ++i) {
                double e = b[0];
                for (int j = 0; j < p; ++j) e = e + b[j + 1] * z[static_cast<size_t>(j) * n + 3 + i];
                want[i] = e;
            }
            for (VectorUnit unit : {VectorUnit::pairs, VectorUnit::avx2, VectorUnit::avx512}) {
                std::vector<double> eta(m, 7.0);
                linear_predictor(x, b, eta.data(), unit);
                same += same_bits(eta, want);
                ++cases;
            }
        }
    }
    CHECK(same == cases);
}

// The projection of the search has the same bits on every vector unit: rows
// past the last full block and past the last group of eight, several lines
// at once, signed zeros, subnormals, infinities and NaN among the values;
// and each line's range is its least and largest value (NaN where one is),
// with the specials and again without them.
static void projections_either_unit()
{
    const int nu = 1029, np = 7, k = 3;  // two blocks of 512 rows and 5 more
    std::vector<double> x(static_cast<size_t>(nu) * np), v(k * np);
    Xorshift draw{0x9E3779B97F4A7C15ULL};
    auto next = [&] { return draw.scaled(59, 8); };
    for (double& e : x) e = next();
    for (double& e : v) e = next();
    v[np] = -0.0;
    const Mat<const double> xu = mat(static_cast<const double*>(x.data()), nu, nu, np);
    auto range_is_extremes = [&](const std::vector<double>& lines, const std::vector<double>& r) {
        bool ok = true;
        for (int d = 0; d < k; ++d) {
            double lo = INFINITY, hi = -INFINITY;
            bool nan = false;
            for (int i = 0; i < nu; ++i) {
                const double e = lines[static_cast<size_t>(d) * nu + i];
                nan |= std::isnan(e);
                if (e < lo) lo = e;
                if (e > hi) hi = e;
            }
            ok &= nan ? std::isnan(r[2 * d]) && std::isnan(r[2 * d + 1])
                      : r[2 * d] == lo && r[2 * d + 1] == hi;
        }
        return ok;
    };
    for (bool specials : {true, false}) {
        x[3] = specials ? -0.0 : 0.25;
        x[nu + 4] = specials ? 0x1p-1060 : 0.5;
        x[2 * nu + 600] = specials ? HUGE_VAL : 2.0;
        x[3 * nu + 1020] = specials ? NAN : -3.0;
        std::vector<double> want(static_cast<size_t>(k) * nu), want_ranges(2 * k);
        bool want_collapsed[k];
        project_lines(xu, nu, np, v.data(), np, k, want.data(), nu, 1e-6, want_collapsed,
                      want_ranges.data(), VectorUnit::pairs);
        CHECK(range_is_extremes(want, want_ranges));
        for (VectorUnit unit : {VectorUnit::avx2, VectorUnit::avx512}) {
            if (!runs_here(unit, "the search's projections")) continue;
            std::vector<double> got(want.size()), ranges(2 * k);
            bool collapsed[k];
            project_lines(xu, nu, np, v.data(), np, k, got.data(), nu, 1e-6, collapsed,
                          ranges.data(), unit);
            CHECK(same_bits(got, want) && range_is_extremes(got, ranges));
        }
    }
}

// The Cholesky solve of the fits, row by row and eight entries at once, has
// the bits of the plain column-by-column factorisation, here written out:
// positive definite systems of 1 to 40 unknowns, one that needs a ridge, and
// one that no ridge saves.
static bool plain_cholesky(std::vector<double> h, std::vector<double>& g, int q)
{
    auto at = [&](int r, int c) -> double& { return h[static_cast<size_t>(r) * q + c]; };
    for (int j = 0; j < q; ++j) {
        for (int k = 0; k < j; ++k) {
            double s = at(k, j);
            for (int m = 0; m < k; ++m) s -= at(m, k) * at(m, j);
            at(k, j) = s / at(k, k);
        }
        double s = at(j, j);
        for (int m = 0; m < j; ++m) s -= at(m, j) * at(m, j);
        if (!(s > 0)) return false;
        at(j, j) = std::sqrt(s);
    }
    std::vector<double> y(q);
    for (int j = 0; j < q; ++j) {
        double s = g[j];
        for (int m = 0; m < j; ++m) s -= at(m, j) * y[m];
        y[j] = s / at(j, j);
    }
    for (int j = q - 1; j >= 0; --j) {
        double s = y[j];
        for (int m = j + 1; m < q; ++m) s -= at(j, m) * g[m];
        g[j] = s / at(j, j);
    }
    return true;
}

static void cholesky_as_written()
{
    Xorshift draw{2463534242ULL};
    auto next = [&] { return draw.unit() - 0.5; };
    int same = 0, cases = 0;
    for (int q = 1; q <= 40; ++q) {
        const int rows = q + 3;  // h = a' a: positive definite
        std::vector<double> a(static_cast<size_t>(rows) * q), h(static_cast<size_t>(q) * q, 0.0),
            g(q);
        for (double& e : a) e = next();
        for (int j = 0; j < q; ++j) {
            g[j] = next();
            for (int k = j; k < q; ++k)
                for (int i = 0; i < rows; ++i)
                    h[static_cast<size_t>(j) * q + k] += a[i * q + j] * a[i * q + k];
        }
        std::vector<double> got = g, want = g;
        same += cholesky_solve(h, got, q) && plain_cholesky(h, want, q) && same_bits(got, want);
        ++cases;
    }
    CHECK(same == cases);
    // a repeated unknown: singular, solved with the first ridge, 1e-10 of the
    // largest diagonal entry
    std::vector<double> h = {1, 1, 0.5, 0, 1, 0.5, 0, 0, 2}, g = {1, 1, 1}, want = g;
    std::vector<double> ridged = h;
    for (int j = 0; j < 3; ++j) ridged[j * 3 + j] += 1e-10 * 2;
    CHECK(!plain_cholesky(h, want, 3));
    want = g;
    CHECK(cholesky_solve(h, g, 3) && plain_cholesky(ridged, want, 3) && same_bits(g, want));
    std::vector<double> indefinite = {1, 3, 0, 1}, g2 = {1, 1};  // eigenvalues -2 and 4
    CHECK(!cholesky_solve(indefinite, g2, 2));
}

// A chunk that throws, on a worker thread or on the caller's, ends
// for_chunks with that exception on the caller's thread once every thread
// is joined (a thread left unjoined would terminate the process), and the
// chunks not yet begun are skipped.
static void chunks_that_throw()
{
    for (int thrower : {0, 1, 7}) {
        std::atomic<int> done{0};
        bool caught = false;
        try {
            for_chunks(64, 4, [&](int c) {
                if (c == thrower) throw std::runtime_error("chunk failed");
                ++done;
            });
        } catch (const std::runtime_error& e) {
            caught = std::strcmp(e.what(), "chunk failed") == 0;
        }
        CHECK(caught);
        CHECK(done.load() < 64);
    }
    std::atomic<int> lanes_seen{0}, total{0};
    for_chunks_in_lanes(100, 3, [&](int c, int lane) {
        if (lane >= 0 && lane < 3) ++lanes_seen;
        total += c;
    });
    CHECK(lanes_seen.load() == 100);
    CHECK(total.load() == 99 * 100 / 2);
}

// The orientation's sign where the rounded products cancel: exact, with
// the rounded value's own answer beside it to show the trap.
static void orientations_exact()
{
    const double e = 0x1p-52, big = 0x1p52;
    struct Case { double ax, ay, bx, by, cx, cy; int sign; };
    const Case table[] = {
        {1 + e, 1, 1, 1 - e, 0, 0, -1},          // (1 + e)(1 - e) - 1 = -e^2, rounds to 0
        {big + 1, big, big, big - 1, 0, 0, -1},  // 2^104 - 1 - 2^104
        {big, big - 1, big + 1, big, 0, 0, 1},   // the same, turned the other way
        {3, 3, 1, 1, 2, 2, 0},                   // on one line
        {0.1, 0.3, 0.2, 0.6, 0, 0, 0},           // 0.3 * 0.2 and 0.1 * 0.6: is the line exact?
        {1, 0, 0, 1, 0, 0, 1},
        {0x1p-300, 0, 0, 0x1p-300, 0, 0, 1},     // the smallest magnitudes allowed
        {0x1p300, 0x1p299, 0x1p299, 0x1p298, 0, 0, 0},
    };
    // 0.1, 0.3, 0.2, 0.6 as doubles: 0.2 is 2 * 0.1 exactly; 0.6 is not 2 * 0.3,
    // so the sign is that of 0.1 * (0.6 - 2 * 0.3), computed below exactly
    const int by_hand = (0.6 > 2 * 0.3) ? 1 : (0.6 < 2 * 0.3 ? -1 : 0);
    for (const Case& c : table) {
        const int expected = (c.ax == 0.1) ? by_hand : c.sign;
        CHECK(orientation(c.ax, c.ay, c.bx, c.by, c.cx, c.cy) == expected);
        // swapping a and b flips the sign
        CHECK(orientation(c.bx, c.by, c.ax, c.ay, c.cx, c.cy) == -expected);
    }
    // in space: the same cancellations as determinants of three rows
    const double origin[3] = {0, 0, 0}, up[3] = {0, 0, 1};
    const double a1[3] = {1 + e, 1, 0}, b1[3] = {1, 1 - e, 0};
    const double a2[3] = {big + 1, big, 0}, b2[3] = {big, big - 1, 0};
    const double on1[3] = {1, 2, 3}, on2[3] = {2, 4, 6}, far[3] = {0x1p200, 0x1p199, 0x1p-200};
    CHECK(orientation3(a1, b1, up, origin) == -1);
    CHECK(orientation3(b1, a1, up, origin) == 1);
    CHECK(orientation3(a2, b2, up, origin) == -1);
    CHECK(orientation3(on1, on2, far, origin) == 0);
    CHECK(orientation3(up, a1, b1, origin) == -1);  // rows turned in a cycle keep the sign
    const double rounded = (1 + e) * (1 - e) - 1.0 * 1;
    CHECK(rounded == 0);  // the trap the exact sign avoids
    CHECK(exact_range(0) && exact_range(0x1p300) && !exact_range(0x1p301) && !exact_range(1e-100));
    CHECK(exact_range3(0x1p200) && !exact_range3(0x1p201) && !exact_range3(0x1p-201));
}

int main()
{
    chunks_that_throw();
    elementary_functions();
    cross_products_either_unit();
    linear_predictor_in_order();
    cholesky_as_written();
    projections_either_unit();
    eigen_in_place();
    pythag_results();
    driver_message_once();
    collapse_in_a_worker();
    shared_bests_keep_the_earliest();
    views_stop_outside_their_extent();
    orientations_exact();
    std::printf("native: %d passed, %d failed, %d skipped\n", passed, failed, skipped);
    return failed == 0 ? 0 : 1;
}
