// The R function's native side: one request as the entry routine runs it,
// with the work space allocated here, plus what the entry routine does not
// return: which distinct row each observation became, and the threshold of
// the best direction with the rows on its wrong side.
#include "fp_strict.h"

#include <R.h>
#include <Rinternals.h>

#include <chrono>
#include <cstring>
#include <initializer_list>

#include "parallel.h"
#include "prep/prep.h"
#include "search/search.h"

namespace quorvane {
namespace {

// Keeps the exact winning direction of the current pass.
struct BestDirection : SearchObserver {
    double* direction;
    bool found = false;
    explicit BestDirection(double* buffer) : direction(buffer) {}
    void pass_started(int) override { found = false; }
    void improved(const double* v, int np, int) override
    {
        std::memcpy(direction, v, sizeof(double) * static_cast<size_t>(np));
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
            REprintf("\rsearching directions: %3d%%", percent);
            progress.shown = percent;
        }
    }
    return true;
}

} // namespace
} // namespace quorvane

using namespace quorvane;

// x: n x (p + 1) double matrix (predictors, then response), theta: p + 1
// doubles, ndir: one integer, literal: TRUE for the literal steps (the
// reference the fast search is checked against), threads: the number of
// threads of the search, progress: whether to show progress. Arguments are
// checked by the R caller.
extern "C" SEXP quorvane_separation(SEXP x, SEXP theta, SEXP ndir_, SEXP literal, SEXP threads,
                                    SEXP progress_)
{
    const int n = Rf_nrows(x), p = Rf_ncols(x) - 1;
    const int k = p > 0 ? p : 1;
    const R_xlen_t nn = n;
    int nprot = 0;
    auto dbl = [&](R_xlen_t len) { ++nprot; return PROTECT(Rf_allocVector(REALSXP, len)); };
    auto ints = [&](R_xlen_t len) { ++nprot; return PROTECT(Rf_allocVector(INTSXP, len)); };

    SEXP xu = dbl(nn * (p + 1)), mult = ints(nn), isign = ints(nn), owner = ints(nn),
         group = ints(nn), proj = dbl(nn), tval = dbl(nn), xloc = dbl(k), xscale = dbl(k),
         dir = dbl(k), best = dbl(k), work = dbl(k), eval = dbl(k), xmean = dbl(k),
         evec = dbl(static_cast<R_xlen_t>(k) * k), cov = dbl(static_cast<R_xlen_t>(k) * k),
         jsamp = ints(k), kept = ints(k);
    SEXP iw = ints(10 * nn);  // the ten integer work arrays of n entries
    int* w = INTEGER(iw);
    SearchArrays s{n,          REAL(xu),    INTEGER(mult), INTEGER(jsamp), REAL(work),
                   INTEGER(isign), w,       REAL(proj),    REAL(evec),     REAL(eval),
                   REAL(cov),  REAL(xmean), REAL(xscale),  REAL(dir),      w + nn,
                   w + 2 * nn, REAL(tval),  w + 3 * nn,    w + 4 * nn,     w + 5 * nn,
                   w + 6 * nn, w + 7 * nn,  w + 8 * nn,    w + 9 * nn};
    // every array starts at zero, so that entries no step writes are defined
    for (SEXP v : {xu, proj, tval, xloc, xscale, dir, best, work, eval, xmean, evec, cov})
        std::memset(REAL(v), 0, sizeof(double) * static_cast<size_t>(XLENGTH(v)));
    for (SEXP v : {mult, isign, owner, group, jsamp, kept, iw})
        std::memset(INTEGER(v), 0, sizeof(int) * static_cast<size_t>(XLENGTH(v)));

    int np = p, np1 = p + 1, ndir = Rf_asInteger(ndir_), nsin = 0, nbest = 0;
    BestDirection observer(REAL(best));
    Progress progress{Rf_asLogical(progress_) == TRUE, seconds_now()};
    int nu = 0;
    bool stopped = false, failed = false;
    try {
        ParallelSearch parallel;
        parallel.threads = Rf_asInteger(threads);
        parallel.between_rounds = &between_rounds;
        parallel.context = &progress;
        Pass pass = parallel.pass();
        if (Rf_asLogical(literal) == TRUE) pass = literal_pass();
        else parallel.reserve(n, p);
        pass.announce = false;  // the R function says it in its result instead
        nu = separation(REAL(x), n, np, np1, ndir, REAL(theta), s, REAL(xloc), nsin, nbest, pass,
                        INTEGER(owner), INTEGER(kept), &observer);
        stopped = parallel.stopped;
    } catch (...) {
        failed = true;  // no memory or no thread: reported once the C++ objects are gone
    }
    if (progress.shown >= 0) REprintf("\r%30s\r", "");
    if (failed) {
        UNPROTECT(nprot);
        Rf_error("quorv(): not enough memory for the work space of the search");
    }
    if (stopped) {
        UNPROTECT(nprot);
        return R_NilValue;  // interrupted: the R caller signals it
    }

    // Recount along the winning direction in the final coordinates: the same
    // steps as the search, so the same count, now with its threshold.
    int npcur = nu >= 2 ? np1 - 1 : np, recount = -1;
    Cut cut{0, true};
    SEXP line = dbl(nn), sorted_group = ints(nn);
    int* group_of = INTEGER(group);
    for (R_xlen_t i = 0; i < nn; ++i) {
        group_of[i] = 0;
        REAL(line)[i] = 0.0;
    }
    if (observer.found && nu >= 2) {
        project(mat<const double>(s.xu, n), nu, npcur, vec<const double>(REAL(best)), vec(s.proj),
                1e-6);
        for (int i = 0; i < nu; ++i) s.isignc[i] = s.isign[i];
        recount = count_line(s, nu, INTEGER(sorted_group), &cut);
        // the line is in sorted order; idx takes each entry back to its row
        for (int i = 0; i < nu; ++i) {
            group_of[s.idx[i] - 1] = INTEGER(sorted_group)[i];
            REAL(line)[s.idx[i] - 1] = s.proj[i];
        }
    }

    const char* names[] = {"count", "direction", "degenerate", "ndir", "np", "np_final", "nu",
                           "mult", "sign", "owner", "kept", "location", "scale", "xu", "best",
                           "projection", "group", "cut_after", "ones_above", "recount"};
    const int m = sizeof names / sizeof names[0];
    SEXP out = PROTECT(Rf_allocVector(VECSXP, m));
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, m));
    nprot += 2;
    for (int i = 0; i < m; ++i) SET_STRING_ELT(nm, i, Rf_mkChar(names[i]));
    Rf_setAttrib(out, R_NamesSymbol, nm);
    int slot = 0;
    auto put = [&](SEXP v) { SET_VECTOR_ELT(out, slot++, v); };
    put(Rf_ScalarInteger(nbest));
    put(dir);
    put(Rf_ScalarInteger(nsin));
    put(Rf_ScalarInteger(ndir));
    put(Rf_ScalarInteger(np));
    put(Rf_ScalarInteger(npcur));
    put(Rf_ScalarInteger(nu));
    put(mult);
    put(isign);
    put(owner);
    put(kept);
    put(xloc);
    put(xscale);
    put(xu);
    put(best);
    put(line);
    put(group);
    put(Rf_ScalarInteger(cut.after));
    put(Rf_ScalarLogical(cut.ones_above));
    put(Rf_ScalarInteger(recount));
    UNPROTECT(nprot);
    return out;
}
