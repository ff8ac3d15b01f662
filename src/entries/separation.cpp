// The R function's native side: one request as the entry routine runs it,
// with the work space allocated here, plus what the entry routine does not
// return: which distinct row each observation became, which columns were
// kept, and the threshold of the best direction with the classes on its
// sides. The work space is freed before the results go back to R, so that
// a call's memory peaks at its input and the routine's own arrays.
#include "fp_strict.h"

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "cluster/cluster.h"
#include "entries.h"
#include "prep/prep.h"
#include "search/search.h"
#include "threads/threads.h"

namespace quorvane {
namespace {

// Keeps the exact winning direction of the current pass.
struct BestDirection : SearchObserver {
    Vec<double> direction;
    bool found = false;
    explicit BestDirection(Vec<double> buffer) : direction(buffer) {}
    void pass_started(int) override { found = false; }
    void improved(Vec<const double> v, int) override
    {
        for (index_t j = 1; j <= v.n; ++j) direction(j) = v(j);
        found = true;
    }
};

// Between rounds of the search: a pending interrupt stops it; a long search
// shows a progress line on the console.
struct Progress {
    int width;  // the console's, 0: no progress line
    double started;
    int shown = -1;
};

bool between_rounds(void* context, long long done, long long total)
{
    auto& progress = *static_cast<Progress*>(context);
    if (interrupt_pending()) return false;
    if (progress.width > 0 && seconds_now() - progress.started > 0.5) {
        int percent = static_cast<int>(100 * done / total);
        if (percent != progress.shown) {
            // "searching directions [" + bar + "] 100%" within the console's width
            const int bar_width = std::min(40, progress.width - 31);
            if (bar_width >= 5) {
                char bar[41];
                for (int i = 0; i < bar_width; ++i)
                    bar[i] = i < percent * bar_width / 100 ? '=' : ' ';
                bar[bar_width] = '\0';
                REprintf("\rsearching directions [%s] %3d%%", bar, percent);
            } else {
                REprintf("\rsearching %3d%%", percent);
            }
            progress.shown = percent;
        }
    }
    return true;
}

// The fields of the search entry's result, in one list: the slots and their
// names.
#define QUORVANE_RESULT_FIELDS(X)                                                              \
    X(count) X(direction) X(degenerate) X(ndir) X(np) X(np_final) X(nu) X(mult) X(sign)       \
    X(owner) X(kept) X(location) X(scale) X(best) X(projection) X(group) X(cut_after)          \
    X(ones_above) X(recount) X(xu)
#define QUORVANE_SLOT(name) name,
enum class Slot { QUORVANE_RESULT_FIELDS(QUORVANE_SLOT) };
#undef QUORVANE_SLOT
#define QUORVANE_NAME(name) #name,
const char* const result_names[] = {QUORVANE_RESULT_FIELDS(QUORVANE_NAME)};
#undef QUORVANE_NAME
#undef QUORVANE_RESULT_FIELDS

// Everything the R function reads back, in vectors allocated before the work.
struct Outputs {
    Vec<int> mult;     // n: multiplicities of the distinct rows, then leftovers
    Vec<int> sign;     // n: residual signs of the distinct rows
    Vec<int> owner;    // n: distinct row of each observation
    Vec<int> kept;     // p: input column of each retained column
    Vec<int> group;    // n: tie group of each distinct row along the best direction
    Vec<double> line;  // n: projection of each distinct row on the best direction
    Vec<double> location, scale, direction, best;  // p each
    double* xu = nullptr;  // n x (p + 1), or null
    int count = 0, degenerate = 0, ndir = 0, np = 0, np_final = 0, nu = 0;
    int cut_after = 0, recount = -1;
    bool ones_above = true, stopped = false;
};

// The search's lanes beyond the caller: R functions that carry runs to a
// cluster's workers, or threads.
struct LanesChoice {
    int threads = 1;
    SEXP send_rows = R_NilValue, evaluate_runs = R_NilValue;  // a cluster's, when set
    int cluster_lanes = 0;
};

void times_pow2(double* v, size_t n, double e)
{
    for (double f : pow2_steps(e))
        for (size_t i = 0; i < n; ++i) v[i] *= f;
}

// The R function's pass: fast on the chosen lanes (made here, in `lanes`),
// stopped between rounds by an interrupt; or the reference steps, in one lane.
Pass r_pass(bool literal, const LanesChoice& choice, int n, int p, Progress& progress,
            Outputs& out, std::unique_ptr<Lanes>& lanes)
{
    Pass pass = literal ? literal_pass() : fast_pass();
    if (!literal) {
        if (choice.send_rows != R_NilValue)
            lanes = std::make_unique<ClusterLanes>(choice.send_rows, choice.evaluate_runs,
                                                   choice.cluster_lanes, p);
        else
            lanes = std::make_unique<ThreadLanes>(choice.threads, n, p);
        pass.keep_work = false;  // read here: only the rows, and the recount's own arrays
        pass.lanes = lanes.get();
        pass.between_rounds = &between_rounds;
        pass.context = &progress;
        pass.stopped = &out.stopped;
    }
    pass.announce = false;  // the R function says it in its result instead
    pass.poll = &interrupt_pending;
    pass.merge_space = true;
    return pass;
}

// Rows the search reads where they are (R's, not to be written), copied
// into rows of its own (n x cols, the rest zero) only where a reduction
// would rewrite them.
struct BorrowedRows {
    Mat<double> rows;
    index_t n, cols;
    std::vector<double> copy;

    static Mat<double> writable(void* self)
    {
        BorrowedRows& b = *static_cast<BorrowedRows*>(self);
        if (b.copy.empty()) {
            b.copy.assign(static_cast<size_t>(b.n) * b.cols, 0.0);
            const Mat<double> own = mat(b.copy.data(), b.n, b.n, b.cols);
            for (index_t j = 1; j <= b.rows.cols; ++j)
                std::copy_n(b.rows.col(j).base, b.rows.rows, own.col(j).base);
            b.rows = own;
        }
        return b.rows;
    }
};

// The search on prepared rows (q.xu, q.mult, q.isign, q.xscale: nu distinct
// rows in np retained columns of p), then the recount along the winning
// direction in the final coordinates: the same steps as the search, so the
// same count, now with its threshold. With `borrowed` (whose rows q.xu
// views), the rows after the search are its own: a reduction may have
// copied them.
void search_and_recount(const Request& q, const SearchWork& w, int n, int p, int nu, int np,
                        const Pass& pass, Outputs& out, BorrowedRows* borrowed = nullptr)
{
    BestDirection observer(out.best);
    int np1 = p + 1, ndir = out.ndir, nsin = 0, nbest = 0;
    search_rows(q, w, n, nu, np, np1, ndir, nsin, nbest, pass, &observer);
    const Mat<double> xu = borrowed ? borrowed->rows : q.xu;
    out.count = nbest;
    out.degenerate = nsin;
    out.ndir = ndir;
    out.np = np;
    out.nu = nu;
    out.np_final = nu >= 2 ? np1 - 1 : np;
    if (out.xu) std::memcpy(out.xu, xu.base, sizeof(double) * n * (static_cast<size_t>(p) + 1));

    for (int i = 1; i <= n; ++i) {
        out.group(i) = 0;
        out.line(i) = 0.0;
    }
    if (!observer.found || nu < 2 || out.stopped) return;
    project(xu.leading(nu, out.np_final), nu, out.np_final, out.best, w.proj, 1e-6);
    Cut cut{0, true};
    out.recount = recount(w, out.sign, out.mult, nu, w.isignc, out.group, out.line, cut);
    out.cut_after = cut.after;
    out.ones_above = cut.ones_above;
}

// Vectors whose entries start unset: large arrays written in full before
// they are read are then touched once, not zeroed first (at 10^7 x 20 each
// such pass costs a few tenths of a second, most of it in page faults).
template <class T>
struct Unset : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = Unset<U>;
    };
    Unset() = default;
    template <class U>
    Unset(const Unset<U>&) noexcept {}
    template <class U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
};
template <class T>
using UnsetVector = std::vector<T, Unset<T>>;

// x (column j scaled by 2^exponents[j], exactly, as it is copied; exponents
// may be null) and y side by side in X (n x (p + 1)), a column at a time on
// `threads` threads: the copy's new pages are first touched there too. The
// merge then reads X and writes the distinct rows over it.
void observations(double* X, const double* x, const double* exponents, const double* y, int n,
                  int p, int threads)
{
    const size_t nn = n;
    for_chunks(p + 1, threads, [&](int j) {
        double* to = X + nn * j;
        std::memcpy(to, j < p ? x + nn * j : y, sizeof(double) * nn);
        if (exponents && j < p) times_pow2(to, nn, exponents[j]);
    });
}

// Rows nu + 1..n of xu (n x (p + 1)) set to zero: the merge left them as
// they were.
void clear_rows_after(Mat<double> xu, int nu)
{
    for (index_t j = 1; j <= xu.cols; ++j) {
        const Vec<double> column = xu.col(j);
        std::fill(column.base + nu, column.base + xu.rows, 0.0);
    }
}

void clear_columns(Outputs& out, int p)
{
    for (int j = 1; j <= (p > 0 ? p : 1); ++j) {  // entries past the retained columns stay 0
        out.kept(j) = 0;
        out.direction(j) = out.location(j) = out.scale(j) = out.best(j) = 0.0;
    }
}

// The search on x and y (as observations() lays them out).
void search(const double* x, const double* exponents, const double* y, const double* theta,
            const int* weights, int n, int p, bool literal, const LanesChoice& choice,
            Progress& progress, Outputs& out)
{
    const size_t nn = n, cols = static_cast<size_t>(p) + 1;
    UnsetVector<double> xu(nn * cols);
    observations(xu.data(), x, exponents, y, n, p, choice.threads);
    // the search writes each entry of its work before reading it
    UnsetVector<double> doubles(work_doubles(n, p));
    UnsetVector<int> ints(work_ints(n, p));
    clear_columns(out, p);
    const SearchWork w = carve_work(doubles.data(), ints.data(), n, p);
    const Request q{mat<const double>(xu.data(), n, n, cols), vec(theta, p + 1),
                    mat(xu.data(), n, n, cols), out.mult, out.sign, out.location, out.scale,
                    out.direction};
    std::unique_ptr<Lanes> lanes;
    const Pass pass = r_pass(literal, choice, n, p, progress, out, lanes);
    int np = p;
    const int nu = prepare(q, w, n, np, p + 1, pass, out.owner, out.kept, weights);
    clear_rows_after(q.xu, nu);
    search_and_recount(q, w, n, p, nu, np, pass, out);
}

// Rows prepared for searches to come: the distinct rows as prepare() leaves
// them (xu, n x (p + 1)), their multiplicities, signs and owners, the kept
// columns with their locations and scales, nu and np.
struct Prepared {
    const double* xu;
    const int *mult, *sign, *owner, *kept;
    const double *location, *scale;
    int nu, np;
};

// What the search leaves when it draws no direction, on rows with other
// than one retained column (along one it counts every threshold even so):
// no direction, the count of every observation on one side (of those with
// a zero residual, where there is a single distinct row), the rows as they
// were prepared. search() would allocate and zero its work space for this:
// at 10^7 rows, two seconds of page faults.
void no_draws(const Prepared& rows, int n, int p, Outputs& out)
{
    int all = 0;
    for (int i = 1; i <= rows.nu; ++i) all = add32(all, out.mult(i));
    out.count = rows.nu >= 2 ? all : rows.nu == 1 && out.sign(1) == 0 ? out.mult(1) : 0;
    out.degenerate = 0;
    out.np = out.np_final = rows.np;
    out.nu = rows.nu;
    if (out.xu) std::memcpy(out.xu, rows.xu, sizeof(double) * n * (static_cast<size_t>(p) + 1));
    for (int i = 1; i <= n; ++i) {
        out.group(i) = 0;
        out.line(i) = 0.0;
    }
}

// The search on prepared rows, with the results of search() on the data
// they were prepared from; with `block` (rows.nu x rows.np, or null), on
// those rows in place of rows.xu's first rows and columns, which hold the
// same numbers.
void search_prepared(const Prepared& rows, const double* block, int n, int p,
                     const LanesChoice& choice, Progress& progress, Outputs& out)
{
    const size_t nn = n, cols = static_cast<size_t>(p) + 1;
    clear_columns(out, p);  // out.mult, out.sign and out.owner are the rows' own
    for (int j = 1; j <= rows.np; ++j) {
        out.kept(j) = rows.kept[j - 1];
        out.location(j) = rows.location[j - 1];
        out.scale(j) = rows.scale[j - 1];
    }
    if (out.ndir == 0 && rows.np != 1) return no_draws(rows, n, p, out);
    // the search reads the block where it is; rows.xu it writes, so a copy
    BorrowedRows borrowed{mat(const_cast<double*>(block), rows.nu, rows.nu, rows.np), n,
                          static_cast<index_t>(cols), {}};
    std::vector<double> xu;
    if (!block) xu.assign(rows.xu, rows.xu + nn * cols);
    UnsetVector<double> doubles(work_doubles(n, p));  // as in search()
    UnsetVector<int> ints(work_ints(n, p));
    const SearchWork w = carve_work(doubles.data(), ints.data(), n, p);
    const Request q{{}, {}, block ? borrowed.rows : mat(xu.data(), n, n, cols), out.mult,
                    out.sign, out.location, out.scale, out.direction};
    std::unique_ptr<Lanes> lanes;
    Pass pass = r_pass(false, choice, n, p, progress, out, lanes);
    if (block) {
        pass.writable_rows = &BorrowedRows::writable;
        pass.rows_owner = &borrowed;
    }
    search_and_recount(q, w, n, p, rows.nu, rows.np, pass, out, block ? &borrowed : nullptr);
}

// A single TRUE or FALSE, or an R error.
bool flag(SEXP v, const char* what)
{
    require(v, LGLSXP, 1, what);
    if (LOGICAL(v)[0] == NA_LOGICAL) Rf_error("quorvane: %s must be TRUE or FALSE", what);
    return LOGICAL(v)[0] == TRUE;
}

// The progress argument: TRUE or FALSE (a line for an 80-column console, or
// none), or the console's width (0: none).
int progress_width(SEXP v)
{
    if (TYPEOF(v) == LGLSXP) return flag(v, "progress") ? 80 : 0;
    require(v, INTSXP, 1, "progress");
    return INTEGER(v)[0] == NA_INTEGER ? 0 : std::max(0, INTEGER(v)[0]);
}

// A cluster's lanes: NULL, or list(send_rows = function, evaluate_runs =
// function, lanes = one integer, at least 1).
LanesChoice lanes_choice(SEXP threads, SEXP cluster)
{
    LanesChoice choice;
    choice.threads = INTEGER(threads)[0];
    if (cluster == R_NilValue) return choice;
    if (TYPEOF(cluster) != VECSXP || XLENGTH(cluster) != 3 ||
        TYPEOF(VECTOR_ELT(cluster, 0)) != CLOSXP || TYPEOF(VECTOR_ELT(cluster, 1)) != CLOSXP)
        Rf_error("quorvane: cluster must be NULL or list(send_rows, evaluate_runs, lanes)");
    choice.send_rows = VECTOR_ELT(cluster, 0);
    choice.evaluate_runs = VECTOR_ELT(cluster, 1);
    choice.cluster_lanes = one_int(VECTOR_ELT(cluster, 2), 1, "the cluster's lanes");
    return choice;
}

void checked_threads(SEXP threads)
{
    require(threads, INTSXP, 1, "threads");
    if (INTEGER(threads)[0] == NA_INTEGER || INTEGER(threads)[0] < 1)
        Rf_error("quorvane: threads must be at least 1");
}

// The checks of x, y, theta, threads, exponents and weights (as the search
// entry takes them); x's rows and columns.
Dims observations_checked(SEXP x, SEXP y, SEXP theta, SEXP threads, SEXP exponents,
                          SEXP weights)
{
    const Dims dims = double_matrix(x, "x");
    const int n = dims.rows, p = dims.cols;
    if (exponents != R_NilValue) check_exponents(exponents, p);
    require(y, REALSXP, n, "y (one response per row of x)");
    require(theta, REALSXP, static_cast<R_xlen_t>(p) + 1,
            "theta (a slope per column of x, then the intercept)");
    if (weights != R_NilValue) check_weights(weights, n);
    checked_threads(threads);
    return dims;
}

void checked_ndir(SEXP ndir)
{
    require(ndir, INTSXP, 1, "ndir");
    if (INTEGER(ndir)[0] == NA_INTEGER) Rf_error("quorvane: ndir must not be NA");
}

// The fields of prepared rows, in the list order of quorvane_prepare.
const char* const prepared_names[] = {"xu",    "mult",     "sign",  "owner", "kept",
                                      "location", "scale", "nu",    "np"};
constexpr int prepared_fields = sizeof prepared_names / sizeof prepared_names[0];

// A list as quorvane_prepare returns it, its shapes checked: n rows, p
// columns. With a block (the standardised distinct rows alone, nu x np, or
// R_NilValue), xu may have no rows (n is then mult's length): the block
// stands for its rows 1..nu and columns 1..np.
Prepared prepared_checked(SEXP v, SEXP block, int& n, int& p)
{
    SEXP names = Rf_getAttrib(v, R_NamesSymbol);
    bool ok = TYPEOF(v) == VECSXP && XLENGTH(v) == prepared_fields && TYPEOF(names) == STRSXP;
    for (int f = 0; ok && f < prepared_fields; ++f)
        ok = std::strcmp(CHAR(STRING_ELT(names, f)), prepared_names[f]) == 0;
    if (!ok) Rf_error("quorvane: prepared must be the list quorvane_prepare returned");
    auto field = [&](int f) { return VECTOR_ELT(v, f); };
    const Dims dims = double_matrix(field(0), "prepared$xu");
    if (dims.cols < 1) Rf_error("quorvane: prepared$xu must have a column for the response");
    n = dims.rows;
    p = dims.cols - 1;
    if (block != R_NilValue && n == 0 && TYPEOF(field(1)) == INTSXP) {
        if (XLENGTH(field(1)) > INT_MAX) Rf_error("quorvane: prepared$mult is too long");
        n = static_cast<int>(XLENGTH(field(1)));
    }
    const int k = p > 0 ? p : 1;
    for (int f = 1; f <= 3; ++f) require(field(f), INTSXP, n, prepared_names[f]);
    require(field(4), INTSXP, k, "kept");
    require(field(5), REALSXP, k, "location");
    require(field(6), REALSXP, k, "scale");
    const int nu = one_int(field(7), 0, "nu"), np = one_int(field(8), 0, "np");
    if (nu > n || np > p) Rf_error("quorvane: prepared holds more rows or columns than xu");
    if (block != R_NilValue) {
        const Dims b = double_matrix(block, "block");
        if (b.rows != nu || b.cols != np)
            Rf_error("quorvane: block must be the prepared rows' nu x np standardised block");
    }
    return {REAL(field(0)), INTEGER(field(1)), INTEGER(field(2)), INTEGER(field(3)),
            INTEGER(field(4)), REAL(field(5)),  REAL(field(6)),   nu, np};
}

// The search's result for R: its vectors allocated (n rows, p columns,
// with the rows as the search left them when keep_rows), run(progress, out)
// filling them, what it threw raised as an R error once its work space is
// gone; NULL when interrupted. With `prepared` (a checked list of
// quorvane_prepare's), its multiplicities, signs and owners are the
// result's own: the search only reads them, and at 10^6 rows a copy of
// the three would be 12 MB more at the search's peak.
template <class Run>
SEXP search_call(int n, int p, int ndir, bool keep_rows, int width, const Run& run,
                 SEXP prepared = R_NilValue)
{
    const int k = p > 0 ? p : 1;
    const int m = sizeof result_names / sizeof result_names[0];
    SEXP result = PROTECT(named(Rf_allocVector(VECSXP, m), result_names, m));
    auto put = [&](Slot slot, SEXP v) {
        SET_VECTOR_ELT(result, static_cast<int>(slot), v);
        return v;
    };
    auto doubles = [&](Slot slot, int length) {
        return vec(REAL(put(slot, Rf_allocVector(REALSXP, length))), length);
    };
    auto ints = [&](Slot slot, int length) {
        return vec(INTEGER(put(slot, Rf_allocVector(INTSXP, length))), length);
    };
    auto shared = [&](Slot slot, int field) {
        return vec(INTEGER(put(slot, VECTOR_ELT(prepared, field))), n);
    };
    Outputs out;
    out.direction = doubles(Slot::direction, k);
    const bool given = prepared != R_NilValue;
    out.mult = given ? shared(Slot::mult, 1) : ints(Slot::mult, n);
    out.sign = given ? shared(Slot::sign, 2) : ints(Slot::sign, n);
    out.owner = given ? shared(Slot::owner, 3) : ints(Slot::owner, n);
    out.kept = ints(Slot::kept, k);
    out.location = doubles(Slot::location, k);
    out.scale = doubles(Slot::scale, k);
    out.best = doubles(Slot::best, k);
    out.line = doubles(Slot::projection, n);
    out.group = ints(Slot::group, n);
    out.xu = keep_rows ? REAL(put(Slot::xu, Rf_allocMatrix(REALSXP, n, p + 1))) : nullptr;
    if (!given)
        for (int i = 1; i <= n; ++i) out.mult(i) = out.sign(i) = 0;
    out.ndir = ndir;

    Progress progress{width, seconds_now()};
    bool cluster_failed = false;
    char cluster_message[1024] = "";
    // reported once the work space is gone
    const Failure failed = attempt([&] {
        try {
            run(progress, out);
        } catch (const ClusterFailure& e) {
            cluster_failed = true;
            std::snprintf(cluster_message, sizeof cluster_message, "%s", e.what());
        } catch (const ClusterInterrupt&) {
            out.stopped = true;
        } catch (const Stopped&) {
            out.stopped = true;
        }
    });
    if (progress.shown >= 0) REprintf("\r%*s\r", std::min(progress.width - 1, 72), "");
    if (failed) raise(failed, "the search");
    if (cluster_failed) Rf_errorcall(R_NilValue, "%s", cluster_message);
    if (out.stopped) {
        UNPROTECT(1);
        return R_NilValue;  // interrupted: the R caller signals it
    }
    put(Slot::count, Rf_ScalarInteger(out.count));
    put(Slot::degenerate, Rf_ScalarInteger(out.degenerate));
    put(Slot::ndir, Rf_ScalarInteger(out.ndir));
    put(Slot::np, Rf_ScalarInteger(out.np));
    put(Slot::np_final, Rf_ScalarInteger(out.np_final));
    put(Slot::nu, Rf_ScalarInteger(out.nu));
    put(Slot::cut_after, Rf_ScalarInteger(out.cut_after));
    put(Slot::ones_above, Rf_ScalarLogical(out.ones_above));
    put(Slot::recount, Rf_ScalarInteger(out.recount));
    UNPROTECT(1);
    return result;
}

} // namespace
} // namespace quorvane

using namespace quorvane;

// x: n x p double matrix of predictors, y: n doubles (the response), theta:
// p + 1 doubles, ndir: one integer, literal: TRUE for the reference steps
// (duplicates merged one by one, every subset ordered, one lane), threads:
// the number of threads of the search (at least 1), progress: whether to
// show progress, details: whether to return the distinct rows as the search
// left them, cluster: NULL or a cluster's lanes (above; not with literal),
// exponents: NULL or one whole number e_j per column, the search seeing
// column j times 2^e_j (the R function's units, without a scaled copy in R),
// weights: NULL or how many observations each row stands for (positive
// integers, adding up to at most 2^31 - 1).
// Every argument's type and length is checked. Returns NULL when
// interrupted.
extern "C" SEXP quorvane_separation(SEXP x, SEXP y, SEXP theta, SEXP ndir, SEXP literal,
                                    SEXP threads, SEXP progress_, SEXP details, SEXP cluster,
                                    SEXP exponents, SEXP weights)
{
    const Dims dims = observations_checked(x, y, theta, threads, exponents, weights);
    const int n = dims.rows, p = dims.cols;
    checked_ndir(ndir);
    const bool reference = flag(literal, "literal"), keep_rows = flag(details, "details");
    const int width = progress_width(progress_);
    const LanesChoice choice = lanes_choice(threads, cluster);
    if (reference && choice.send_rows != R_NilValue)
        Rf_error("quorvane: the reference steps run in one lane, not on a cluster");
    return search_call(n, p, INTEGER(ndir)[0], keep_rows, width,
                       [&](Progress& progress, Outputs& out) {
                           search(REAL(x), exponents != R_NilValue ? REAL(exponents) : nullptr,
                                  REAL(y), REAL(theta),
                                  weights != R_NilValue ? INTEGER(weights) : nullptr, n, p,
                                  reference, choice, progress, out);
                       });
}

namespace quorvane {
namespace {

// The preparation of quorvane_prepare: the rows merged into xu (n x (p +
// 1), written in full), its other fields allocated into `result`. False
// when an interrupt stopped the merge.
bool prepare_into(SEXP x, SEXP y, SEXP theta, SEXP threads, SEXP exponents, SEXP weights,
                  int n, int p, Mat<double> xu, SEXP result)
{
    const int k = p > 0 ? p : 1;
    auto put = [&](int f, SEXP v) {
        SET_VECTOR_ELT(result, f, v);
        return v;
    };
    Vec<int> mult = vec(INTEGER(put(1, Rf_allocVector(INTSXP, n))), n),
             sign = vec(INTEGER(put(2, Rf_allocVector(INTSXP, n))), n),
             owner = vec(INTEGER(put(3, Rf_allocVector(INTSXP, n))), n),
             kept = vec(INTEGER(put(4, Rf_allocVector(INTSXP, k))), k);
    Vec<double> location = vec(REAL(put(5, Rf_allocVector(REALSXP, k))), k),
                scale = vec(REAL(put(6, Rf_allocVector(REALSXP, k))), k);
    for (int i = 1; i <= n; ++i) mult(i) = sign(i) = 0;
    for (int j = 1; j <= k; ++j) {
        kept(j) = 0;
        location(j) = scale(j) = 0.0;
    }
    int nu = 0, np = p;
    bool stopped = false;
    const Failure failed = attempt([&] {
        // an interrupt is looked for after each large copy too, not only in the merge
        auto poll = [] {
            if (interrupt_pending()) throw Stopped{};
        };
        try {
            const int lanes_asked = INTEGER(threads)[0];
            observations(xu.col(1).base, REAL(x),
                         exponents != R_NilValue ? REAL(exponents) : nullptr, REAL(y), n, p,
                         lanes_asked);
            poll();
            // nothing searches: the merge and the standardisation write
            // what they read of the work space
            UnsetVector<double> doubles(work_doubles(n, p, false));
            UnsetVector<int> ints(work_ints(n, p));
            poll();
            const SearchWork w = carve_work(doubles.data(), ints.data(), n, p, false);
            const Request q{mat<const double>(xu.col(1).base, n, n, p + 1), vec(REAL(theta), p + 1),
                            xu, mult, sign, location, scale, {}};
            ThreadLanes lanes(INTEGER(threads)[0], 1, p);  // no runs: only its threads are used
            Pass pass = fast_pass();
            pass.lanes = &lanes;
            pass.poll = &interrupt_pending;
            pass.merge_space = true;
            nu = prepare(q, w, n, np, p + 1, pass, owner, kept,
                         weights != R_NilValue ? INTEGER(weights) : nullptr);
        } catch (const Stopped&) {
            stopped = true;
        }
    });
    if (failed) raise(failed, "the preparation of the rows");
    if (stopped) return false;
    clear_rows_after(xu, nu);
    put(7, Rf_ScalarInteger(nu));
    put(8, Rf_ScalarInteger(np));
    return true;
}

// The pages of v[0..size) given back to the system, their contents lost:
// an array copied column by column is then never held twice.
void release_pages(double* v, size_t size)
{
#if defined(__linux__) && defined(MADV_DONTNEED)
    const long size_of_page = sysconf(_SC_PAGESIZE);
    if (size_of_page <= 0) return;
    const uintptr_t page = static_cast<uintptr_t>(size_of_page),
                    lo = (reinterpret_cast<uintptr_t>(v) + page - 1) & ~(page - 1),
                    hi = reinterpret_cast<uintptr_t>(v + size) & ~(page - 1);
    if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED);
#else
    (void)v;
    (void)size;
#endif
}

} // namespace
} // namespace quorvane

// x, y, theta, threads, exponents and weights as for quorvane_separation.
// The rows merged, signed and standardised as the search would, for
// searches to come: list(xu, mult, sign, owner, kept, location, scale, nu,
// np), xu n x (p + 1) with the response last, the rest as in the search's
// result. The columns' medians are found on `threads`, with the same bits.
// NULL when an interrupt stopped the merge.
extern "C" SEXP quorvane_prepare(SEXP x, SEXP y, SEXP theta, SEXP threads, SEXP exponents,
                                 SEXP weights)
{
    const Dims dims = observations_checked(x, y, theta, threads, exponents, weights);
    const int n = dims.rows, p = dims.cols;
    SEXP result = PROTECT(named(Rf_allocVector(VECSXP, prepared_fields), prepared_names,
                                prepared_fields));
    SEXP xu = SET_VECTOR_ELT(result, 0, Rf_allocMatrix(REALSXP, n, p + 1));
    const bool done = prepare_into(x, y, theta, threads, exponents, weights, n, p,
                                   mat(REAL(xu), n, n, p + 1), result);
    UNPROTECT(1);
    return done ? result : R_NilValue;  // NULL: interrupted, the R caller signals it
}

// The same preparation, split: list(prepared, block), prepared as
// quorvane_prepare returns it but with an xu of no rows, block its rows
// 1..nu and columns 1..np (the standardised distinct rows), which
// quorvane_search_prepared takes with it. The rows are merged in an array
// R frees after the call, whose pages go as their columns are copied: the
// rows are never held twice. NULL when interrupted.
extern "C" SEXP quorvane_prepare_split(SEXP x, SEXP y, SEXP theta, SEXP threads,
                                       SEXP exponents, SEXP weights)
{
    const Dims dims = observations_checked(x, y, theta, threads, exponents, weights);
    const int n = dims.rows, p = dims.cols;
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
    const char* const out_names[] = {"prepared", "block"};
    named(out, out_names, 2);
    SEXP result = SET_VECTOR_ELT(out, 0, named(Rf_allocVector(VECSXP, prepared_fields),
                                               prepared_names, prepared_fields));
    SET_VECTOR_ELT(result, 0, Rf_allocMatrix(REALSXP, 0, p + 1));
    // R's transient memory: freed after the call, even when an error ends it
    double* rows = reinterpret_cast<double*>(
        R_alloc(static_cast<size_t>(n) * (p + 1) > 0 ? static_cast<size_t>(n) * (p + 1) : 1,
                sizeof(double)));
    const Mat<double> xu = mat(rows, n, n, p + 1);
    if (!prepare_into(x, y, theta, threads, exponents, weights, n, p, xu, result)) {
        UNPROTECT(1);
        return R_NilValue;
    }
    const int nu = INTEGER(VECTOR_ELT(result, 7))[0], np = INTEGER(VECTOR_ELT(result, 8))[0];
    SEXP block = SET_VECTOR_ELT(out, 1, Rf_allocMatrix(REALSXP, nu, np));
    double* to = REAL(block);
    // a column for each thread at a time, an interrupt looked for between
    // them: at 10^7 rows the copy takes as long as a good part of the merge
    const int lanes = INTEGER(threads)[0];
    for (int first = 0; first < np; first += lanes) {
        if (interrupt_pending()) {
            UNPROTECT(1);
            return R_NilValue;
        }
        for_chunks(std::min(lanes, np - first), lanes, [&](int c) {
            const int j = first + c;
            std::copy_n(xu.col(j + 1).base, nu, to + static_cast<size_t>(nu) * j);
            release_pages(xu.col(j + 1).base, n);
        });
    }
    UNPROTECT(1);
    return out;
}

// The free memory of the process's heap handed back to the system. Arrays
// of a few megabytes (a vector of 10^6 doubles) come from the heap once
// larger ones have been freed, and their pages stay with the process after
// R has collected them: at 10^6 x 20 the checks of the cases alone leave
// 130 MB so, which every later peak would hold. Returns NULL.
extern "C" SEXP quorvane_release_memory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    return R_NilValue;
}

// prepared: a list quorvane_prepare returned; ndir, threads, progress,
// details and cluster as for quorvane_separation. The search on those rows:
// the result quorvane_separation gives on the data they were prepared
// from, bit for bit, without merging and standardising them again.
// block: NULL, or prepared$xu[1:nu, 1:np] (the standardised distinct rows),
// which the search then reads where it is, with no copy of the rows unless
// a reduction rewrites them; prepared$xu may then have no rows, and
// details must be FALSE.
extern "C" SEXP quorvane_search_prepared(SEXP prepared, SEXP ndir, SEXP threads,
                                         SEXP progress_, SEXP details, SEXP cluster, SEXP block)
{
    int n = 0, p = 0;
    const Prepared rows = prepared_checked(prepared, block, n, p);
    checked_ndir(ndir);
    checked_threads(threads);
    const bool keep_rows = flag(details, "details");
    if (keep_rows && block != R_NilValue)
        Rf_error("quorvane: details need prepared$xu itself, not a block of it");
    const int width = progress_width(progress_);
    const LanesChoice choice = lanes_choice(threads, cluster);
    return search_call(n, p, INTEGER(ndir)[0], keep_rows, width,
                       [&](Progress& progress, Outputs& out) {
                           search_prepared(rows, block != R_NilValue ? REAL(block) : nullptr, n,
                                           p, choice, progress, out);
                       },
                       prepared);
}

