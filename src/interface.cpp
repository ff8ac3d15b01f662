// The R function's native side: one request as the entry routine runs it,
// with the work space allocated here, plus what the entry routine does not
// return: which distinct row each observation became, which columns were
// kept, and the threshold of the best direction with the classes on its
// sides. The work space is freed before the results go back to R, so that
// a call's memory peaks at its input and the routine's own arrays.
#include "fp_strict.h"

#include <R.h>
#include <Rinternals.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "parallel.h"
#include "prep/prep.h"
#include "search/search.h"

namespace quorvane {
namespace {

// Keeps the exact winning direction of the current pass.
struct BestDirection : SearchObserver {
    std::vector<double>& direction;
    bool found = false;
    explicit BestDirection(std::vector<double>& buffer) : direction(buffer) {}
    void pass_started(int) override { found = false; }
    void improved(const double* v, int np, int) override
    {
        std::memcpy(direction.data(), v, sizeof(double) * static_cast<size_t>(np));
        found = true;
    }
};

// Between rounds of the search: a pending interrupt stops it; a long search
// shows a progress line on the console.
struct Progress {
    bool show;
    double started;
    int shown = -1;
};

void check_interrupt(void*) { R_CheckUserInterrupt(); }

double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool between_rounds(void* context, long long done, long long total)
{
    auto& progress = *static_cast<Progress*>(context);
    if (!R_ToplevelExec(check_interrupt, nullptr)) return false;
    if (progress.show && seconds_now() - progress.started > 0.5) {
        int percent = static_cast<int>(100 * done / total);
        if (percent != progress.shown) {
            char bar[41];
            for (int i = 0; i < 40; ++i) bar[i] = i < percent * 40 / 100 ? '=' : ' ';
            bar[40] = '\0';
            REprintf("\rsearching directions [%s] %3d%%", bar, percent);
            progress.shown = percent;
        }
    }
    return true;
}

// The count along the line in s.proj (one entry per distinct row, in row
// order) as the search counts it, with the first threshold that reaches it,
// the tie group of each row and, when line is given, its projection, both in
// row order. group_sorted (nu entries) is work space; it may be s.isignc,
// which the count reads before any group is written.
int recount(const SearchArrays& s, int nu, int* group_sorted, int* group, double* line, Cut& cut)
{
    for (int i = 0; i < nu; ++i) s.isignc[i] = s.isign[i];
    int count = count_line(s, nu, group_sorted, &cut);
    for (int i = 0; i < nu; ++i) {  // IDX takes each sorted entry back to its row
        group[s.idx[i] - 1] = group_sorted[i];
        if (line) line[s.idx[i] - 1] = s.proj[i];
    }
    return count;
}

// Everything the R function reads back, in vectors allocated before the work.
struct Outputs {
    int* mult;     // n: multiplicities of the distinct rows, then leftovers
    int* sign;     // n: residual signs of the distinct rows
    int* owner;    // n: distinct row of each observation
    int* kept;     // p: input column of each retained column
    int* group;    // n: tie group of each distinct row along the best direction
    double* line;  // n: projection of each distinct row on the best direction
    double *location, *scale, *direction, *best;  // p each
    double* xu;    // n x (p + 1), or null
    int count = 0, degenerate = 0, ndir = 0, np = 0, np_final = 0, nu = 0;
    int cut_after = 0, recount = -1;
    bool ones_above = true, stopped = false;
};

void search(const double* x, const double* y, const double* theta, int n, int p, bool literal,
            int threads, Progress& progress, Outputs& out)
{
    const size_t nn = n, k = p > 0 ? p : 1, cols = static_cast<size_t>(p) + 1;
    std::vector<double> X(nn * cols), xu(nn * cols), proj(nn), tval(nn), work(k), eval(k),
        xmean(k), evec(k * k), cov(k * k), best(k);
    std::vector<int> iw(10 * nn), jsamp(k);
    std::memcpy(X.data(), x, sizeof(double) * nn * p);
    std::memcpy(X.data() + nn * p, y, sizeof(double) * nn);
    for (size_t j = 0; j < k; ++j) {  // entries past the retained columns stay 0
        out.kept[j] = 0;
        out.direction[j] = out.location[j] = out.scale[j] = 0.0;
    }
    int* w = iw.data();
    SearchArrays s{n,          xu.data(),   out.mult,  jsamp.data(), work.data(), out.sign,
                   w,          proj.data(), evec.data(), eval.data(), cov.data(),  xmean.data(),
                   out.scale,  out.direction, w + nn,  w + 2 * nn,  tval.data(), w + 3 * nn,
                   w + 4 * nn, w + 5 * nn,  w + 6 * nn, w + 7 * nn,  w + 8 * nn,  w + 9 * nn};

    ParallelSearch parallel;
    parallel.threads = threads;
    parallel.between_rounds = &between_rounds;
    parallel.context = &progress;
    Pass pass = literal ? literal_pass() : parallel.pass();
    if (!literal) parallel.reserve(n, p);
    pass.announce = false;  // the R function says it in its result instead
    BestDirection observer(best);
    int np = p, np1 = p + 1, ndir = out.ndir, nsin = 0, nbest = 0;
    int nu = separation(X.data(), n, np, np1, ndir, theta, s, out.location, nsin, nbest, pass,
                        out.owner, out.kept, &observer);
    out.stopped = parallel.stopped;
    out.count = nbest;
    out.degenerate = nsin;
    out.ndir = ndir;
    out.np = np;
    out.nu = nu;
    out.np_final = nu >= 2 ? np1 - 1 : np;
    std::memcpy(out.best, best.data(), sizeof(double) * k);
    if (out.xu) std::memcpy(out.xu, xu.data(), sizeof(double) * nn * cols);

    // Recount along the winning direction in the final coordinates: the same
    // steps as the search, so the same count, now with its threshold.
    for (size_t i = 0; i < nn; ++i) {
        out.group[i] = 0;
        out.line[i] = 0.0;
    }
    if (!observer.found || nu < 2 || out.stopped) return;
    project(mat<const double>(s.xu, n), nu, out.np_final, vec<const double>(best.data()),
            vec(s.proj), 1e-6);
    Cut cut{0, true};
    out.recount = recount(s, nu, s.isignc, out.group, out.line, cut);
    out.cut_after = cut.after;
    out.ones_above = cut.ones_above;
}

} // namespace
} // namespace quorvane

using namespace quorvane;

// x: n x p double matrix of predictors, y: n doubles (the response), theta:
// p + 1 doubles, ndir: one integer, literal: TRUE for the literal steps (the
// reference the fast search is checked against), threads: the number of
// threads of the search, progress: whether to show progress, details: whether
// to return the distinct rows as the search left them. Arguments are checked
// by the R caller. Returns NULL when interrupted.
extern "C" SEXP quorvane_separation(SEXP x, SEXP y, SEXP theta, SEXP ndir, SEXP literal,
                                    SEXP threads, SEXP progress_, SEXP details)
{
    const int n = Rf_nrows(x), p = Rf_ncols(x), k = p > 0 ? p : 1;
    const char* names[] = {"count", "direction", "degenerate", "ndir", "np", "np_final", "nu",
                           "mult", "sign", "owner", "kept", "location", "scale", "best",
                           "projection", "group", "cut_after", "ones_above", "recount", "xu"};
    const int m = sizeof names / sizeof names[0];
    SEXP result = PROTECT(Rf_allocVector(VECSXP, m));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, m));
    for (int i = 0; i < m; ++i) SET_STRING_ELT(nm, i, Rf_mkChar(names[i]));
    Rf_setAttrib(result, R_NamesSymbol, nm);
    auto put = [&](int slot, SEXP v) {
        SET_VECTOR_ELT(result, slot, v);
        return v;
    };
    Outputs out;
    out.direction = REAL(put(1, Rf_allocVector(REALSXP, k)));
    out.mult = INTEGER(put(7, Rf_allocVector(INTSXP, n)));
    out.sign = INTEGER(put(8, Rf_allocVector(INTSXP, n)));
    out.owner = INTEGER(put(9, Rf_allocVector(INTSXP, n)));
    out.kept = INTEGER(put(10, Rf_allocVector(INTSXP, k)));
    out.location = REAL(put(11, Rf_allocVector(REALSXP, k)));
    out.scale = REAL(put(12, Rf_allocVector(REALSXP, k)));
    out.best = REAL(put(13, Rf_allocVector(REALSXP, k)));
    out.line = REAL(put(14, Rf_allocVector(REALSXP, n)));
    out.group = INTEGER(put(15, Rf_allocVector(INTSXP, n)));
    out.xu = Rf_asLogical(details) == TRUE
                 ? REAL(put(19, Rf_allocMatrix(REALSXP, n, p + 1)))
                 : nullptr;
    std::memset(out.mult, 0, sizeof(int) * static_cast<size_t>(n));
    std::memset(out.sign, 0, sizeof(int) * static_cast<size_t>(n));
    out.ndir = Rf_asInteger(ndir);

    Progress progress{Rf_asLogical(progress_) == TRUE, seconds_now()};
    bool failed = false;
    try {
        search(REAL(x), REAL(y), REAL(theta), n, p, Rf_asLogical(literal) == TRUE,
               Rf_asInteger(threads), progress, out);
    } catch (...) {
        failed = true;  // no memory: reported once the work space is gone
    }
    if (progress.shown >= 0) REprintf("\r%70s\r", "");
    if (failed) Rf_error("quorv(): not enough memory for the work space of the search");
    if (out.stopped) {
        UNPROTECT(2);
        return R_NilValue;  // interrupted: the R caller signals it
    }
    put(0, Rf_ScalarInteger(out.count));
    put(2, Rf_ScalarInteger(out.degenerate));
    put(3, Rf_ScalarInteger(out.ndir));
    put(4, Rf_ScalarInteger(out.np));
    put(5, Rf_ScalarInteger(out.np_final));
    put(6, Rf_ScalarInteger(out.nu));
    put(16, Rf_ScalarInteger(out.cut_after));
    put(17, Rf_ScalarLogical(out.ones_above));
    put(18, Rf_ScalarInteger(out.recount));
    UNPROTECT(2);
    return result;
}

// The count along a line of distinct rows, as the search counts it: line,
// sign and mult hold one entry per distinct row. Returns the count, the tie
// group of each row and the first threshold that reaches the count.
extern "C" SEXP quorvane_count_line(SEXP line, SEXP sign, SEXP mult)
{
    const int nu = Rf_length(line);
    SEXP result = PROTECT(Rf_allocVector(VECSXP, 4));
    SEXP group = SET_VECTOR_ELT(result, 1, Rf_allocVector(INTSXP, nu));
    int count = 0;
    Cut cut{0, true};
    bool failed = false;
    try {
        const size_t rows = nu > 0 ? nu : 1;
        std::vector<double> proj(REAL(line), REAL(line) + nu), tval(rows);
        std::vector<int> iw(10 * rows), group_sorted(rows);
        int* w = iw.data();
        SearchArrays s{nu,       nullptr,      INTEGER(mult), nullptr,      nullptr,
                       INTEGER(sign), w,       proj.data(),   nullptr,      nullptr,
                       nullptr,  nullptr,      nullptr,       nullptr,      w + rows,
                       w + 2 * rows, tval.data(), w + 3 * rows, w + 4 * rows, w + 5 * rows,
                       w + 6 * rows, w + 7 * rows, w + 8 * rows, w + 9 * rows};
        if (nu > 0) count = recount(s, nu, group_sorted.data(), INTEGER(group), nullptr, cut);
    } catch (...) {
        failed = true;
    }
    if (failed) Rf_error("quorv(): not enough memory to count along a direction");
    SET_VECTOR_ELT(result, 0, Rf_ScalarInteger(count));
    SET_VECTOR_ELT(result, 2, Rf_ScalarInteger(cut.after));
    SET_VECTOR_ELT(result, 3, Rf_ScalarLogical(cut.ones_above));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, 4));
    const char* names[] = {"count", "group", "cut_after", "ones_above"};
    for (int i = 0; i < 4; ++i) SET_STRING_ELT(nm, i, Rf_mkChar(names[i]));
    Rf_setAttrib(result, R_NamesSymbol, nm);
    UNPROTECT(2);
    return result;
}
