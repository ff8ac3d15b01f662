// Both sides of the search on an R cluster. The calling process keeps the
// pass loop: ClusterLanes hands each round's runs (generator state and
// length) to an R function that spreads them over the workers, and copies
// back what each run found. A worker holds one pass's rows and its own work
// arrays between rounds, and evaluates the runs it is given in order on its
// own threads, exactly as the threads of one process would.
#include "fp_strict.h"

#include "cluster.h"

#include <csignal>
#include <cstdio>
#ifndef _WIN32
#include <pthread.h>
#endif

#include "entries/entries.h"
#include "threads/threads.h"

namespace quorvane {
namespace {

// A run's outcome as integers, in this order, for the trip back.
constexpr int run_fields = 11;

void pack_run(const Run& r, int* out)
{
    const int v[run_fields] = {r.evaluated, r.last_seed, r.end_seed, r.counted, r.counted_last,
                               r.counted_pruned, r.counted_seed, r.nsin, r.nbest, r.improved,
                               static_cast<int>(r.ending)};
    for (int k = 0; k < run_fields; ++k) out[k] = v[k];
}

void unpack_run(const int* in, Run& r)
{
    r.evaluated = in[0];
    r.last_seed = in[1];
    r.end_seed = in[2];
    r.counted = in[3] != 0;
    r.counted_last = in[4] != 0;
    r.counted_pruned = in[5] != 0;
    r.counted_seed = in[6];
    r.nsin = in[7];
    r.nbest = in[8];
    r.improved = in[9] != 0;
    r.ending = static_cast<Ending>(in[10]);
}

} // namespace

// R waits for a socket in select() with interrupts enabled, whatever R code
// asked, so an interrupt there would leave a worker's answer unread (or a
// message half written) and the connection out of step. SIGINT is held back
// instead until body returns; R's handler then marks it pending, and the
// search stops between rounds.
bool shielded(void (*body)(void*), void* data)
{
#ifndef _WIN32
    sigset_t hold, old;
    sigemptyset(&hold);
    sigaddset(&hold, SIGINT);
    pthread_sigmask(SIG_BLOCK, &hold, &old);
#endif
    const bool ok = R_ToplevelExec(body, data);
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
    return ok;
}

namespace {

// One call of an R function of the R side, run under R_ToplevelExec so that
// no R error or interrupt jumps over C++ frames. The function answers with a
// string when it failed.
struct RCall {
    SEXP fn;
    const RunJob* job;
    Run* runs;
    int nruns;
    char message[1024];
    bool failed, interrupted;
};

void fail(RCall& c, const char* text)
{
    std::snprintf(c.message, sizeof c.message, "%s", text);
    c.failed = true;
}

// The R side answers NA when an interrupt came while it waited for the
// workers, and a string when it failed.
bool answered_failure(RCall& c, SEXP answer)
{
    if (TYPEOF(answer) == LGLSXP && XLENGTH(answer) == 1 && LOGICAL(answer)[0] == NA_LOGICAL) {
        c.interrupted = true;
        return true;
    }
    if (TYPEOF(answer) != STRSXP) return false;
    fail(c, XLENGTH(answer) > 0 ? CHAR(STRING_ELT(answer, 0)) : "the cluster failed");
    return true;
}

void send_rows_body(void* data)
{
    RCall& c = *static_cast<RCall*>(data);
    const RunJob& job = *c.job;
    const SearchRows& rows = *job.rows;
    SEXP xu = PROTECT(Rf_allocMatrix(REALSXP, job.nu, job.np));
    SEXP mult = PROTECT(Rf_allocVector(INTSXP, job.nu));
    SEXP sign = PROTECT(Rf_allocVector(INTSXP, job.nu));
    double* x = REAL(xu);
    for (int k = 1; k <= job.np; ++k)
        for (int i = 1; i <= job.nu; ++i) *x++ = rows.xu(i, k);
    for (int i = 1; i <= job.nu; ++i) {
        INTEGER(mult)[i - 1] = rows.mult(i);
        INTEGER(sign)[i - 1] = rows.isign(i);
    }
    SEXP eps = PROTECT(Rf_ScalarReal(job.eps));
    SEXP call = PROTECT(Rf_lang5(c.fn, xu, mult, sign, eps));
    SEXP answer = PROTECT(Rf_eval(call, R_GlobalEnv));
    answered_failure(c, answer);
    UNPROTECT(6);
}

void evaluate_runs_body(void* data)
{
    RCall& c = *static_cast<RCall*>(data);
    const int np = c.job->np;
    SEXP first = PROTECT(Rf_allocVector(INTSXP, c.nruns));
    SEXP count = PROTECT(Rf_allocVector(INTSXP, c.nruns));
    for (int i = 0; i < c.nruns; ++i) {
        INTEGER(first)[i] = c.runs[i].first_seed;
        INTEGER(count)[i] = c.runs[i].count;
    }
    SEXP beat = PROTECT(Rf_ScalarInteger(c.job->beat));
    SEXP prune = PROTECT(Rf_ScalarLogical(c.job->prune));
    SEXP call = PROTECT(Rf_lang5(c.fn, first, count, beat, prune));
    SEXP answer = PROTECT(Rf_eval(call, R_GlobalEnv));
    if (!answered_failure(c, answer)) {
        SEXP ints = TYPEOF(answer) == VECSXP && XLENGTH(answer) == 2 ? VECTOR_ELT(answer, 0)
                                                                     : R_NilValue;
        SEXP best = ints != R_NilValue ? VECTOR_ELT(answer, 1) : R_NilValue;
        if (TYPEOF(ints) != INTSXP || XLENGTH(ints) != static_cast<R_xlen_t>(run_fields) * c.nruns ||
            TYPEOF(best) != REALSXP || XLENGTH(best) != static_cast<R_xlen_t>(np) * c.nruns) {
            fail(c, "the workers' answer has the wrong form");
        } else {
            for (int i = 0; i < c.nruns; ++i) {
                unpack_run(INTEGER(ints) + static_cast<size_t>(i) * run_fields, c.runs[i]);
                for (int j = 1; j <= np; ++j)
                    c.runs[i].best(j) = REAL(best)[static_cast<size_t>(i) * np + j - 1];
            }
        }
    }
    UNPROTECT(6);
}

void call_r(void (*body)(void*), RCall& c)
{
    c.failed = c.interrupted = false;
    if (!shielded(body, &c) || c.interrupted) throw ClusterInterrupt{};
    if (c.failed) throw ClusterFailure(c.message);
}

} // namespace

ClusterLanes::ClusterLanes(SEXP send_rows, SEXP evaluate_runs, int lanes, int p)
    : send_rows_(send_rows), evaluate_runs_(evaluate_runs), lanes_(lanes > 1 ? lanes : 1),
      p_(p > 0 ? p : 1)
{
    runs_.resize(static_cast<size_t>(runs_per_lane) * lanes_);
    best_.assign(runs_.size() * static_cast<size_t>(p_), 0.0);
    scratch_.assign(static_cast<size_t>(p_), 0);
}

Run* ClusterLanes::runs(int np)
{
    rows_sent_ = false;
    for (size_t i = 0; i < runs_.size(); ++i)
        runs_[i].best = vec(best_.data() + i * p_, extent(np < p_ ? np : p_));
    return runs_.data();
}

int ClusterLanes::evaluate(Run* runs, int nruns, const RunJob& job, const SearchWork&)
{
    RCall c{send_rows_, &job, runs, nruns, {}, false, false};
    if (!rows_sent_) {
        call_r(send_rows_body, c);
        rows_sent_ = true;
    }
    c.fn = evaluate_runs_;
    call_r(evaluate_runs_body, c);
    for (int i = 0; i < nruns; ++i)
        if (runs[i].ending != Ending::none) return i + 1;
    return nruns;
}

namespace {

// A worker's pass: the rows (R vectors it keeps alive), its work arrays and
// threads, kept from one round to the next.
struct WorkerPass {
    int nu, np;
    double eps;
    std::vector<double> unused_scale, unused_dir;  // read by no evaluation
    SearchRows rows;
    std::vector<double> doubles;
    std::vector<int> ints;
    SearchWork own;
    ThreadLanes lanes;

    WorkerPass(const double* xu, const int* mult, const int* sign, int nu_, int np_, double eps_,
               int threads)
        : nu(nu_), np(np_), eps(eps_), unused_scale(np_, 1.0), unused_dir(np_, 0.0),
          rows{mat(xu, nu_, nu_, np_), vec(mult, nu_), vec(sign, nu_),
               vec<const double>(unused_scale.data(), np_), vec(unused_dir.data(), np_)},
          doubles(work_doubles(nu_, np_)), ints(work_ints(nu_, np_)),
          own(carve_work(doubles.data(), ints.data(), nu_, np_)), lanes(threads, nu_, np_)
    {
    }
};

void finalize_pass(SEXP handle)
{
    delete static_cast<WorkerPass*>(R_ExternalPtrAddr(handle));
    R_ClearExternalPtr(handle);
}

WorkerPass& pass_of(SEXP handle)
{
    if (TYPEOF(handle) != EXTPTRSXP || !R_ExternalPtrAddr(handle))
        Rf_error("quorvane: this worker holds no rows of the search");
    return *static_cast<WorkerPass*>(R_ExternalPtrAddr(handle));
}

} // namespace
} // namespace quorvane

using namespace quorvane;

namespace {
struct Shielded {
    SEXP fn, value;
};
void shielded_body(void* data)
{
    auto& s = *static_cast<Shielded*>(data);
    SEXP call = PROTECT(Rf_lang1(s.fn));
    s.value = Rf_eval(call, R_GlobalEnv);
    R_PreserveObject(s.value);
    UNPROTECT(1);
}
} // namespace

// fn(), an R function of no arguments, with interrupts held back until it
// returns (as for the rounds of the search); its value, or NULL when it
// failed.
extern "C" SEXP quorvane_shielded(SEXP fn)
{
    if (TYPEOF(fn) != CLOSXP) Rf_error("quorvane: fn must be a function");
    Shielded s{fn, R_NilValue};
    if (!shielded(shielded_body, &s)) return R_NilValue;
    R_ReleaseObject(s.value);
    return s.value;
}

// Whether a SIGINT waits, held back (while the R side waits for the
// workers' answers under shielded()).
extern "C" SEXP quorvane_interrupt_waiting()
{
#ifndef _WIN32
    sigset_t waiting;
    sigemptyset(&waiting);
    return Rf_ScalarLogical(sigpending(&waiting) == 0 && sigismember(&waiting, SIGINT) == 1);
#else
    return Rf_ScalarLogical(FALSE);
#endif
}

// On a worker: SIGINT held back from now on, for the worker's life. A
// worker has no user at a terminal: a Ctrl-C there reaches it only with its
// whole process group, and a worker interrupted while it reads a request,
// works on it or answers drops out of the conversation. Ignoring SIGINT is
// not enough: while R waits on a socket it puts a handler of its own in
// place, so the signal is blocked as well (the threads started later
// inherit the mask), and ignored should anything unblock it. Returns
// whether SIGINT is now blocked.
extern "C" SEXP quorvane_worker_interrupts()
{
#ifndef _WIN32
    struct sigaction none {};
    none.sa_handler = SIG_IGN;
    sigemptyset(&none.sa_mask);
    sigaction(SIGINT, &none, nullptr);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    return Rf_ScalarLogical(pthread_sigmask(SIG_BLOCK, &held, nullptr) == 0);
#else
    return Rf_ScalarLogical(FALSE);
#endif
}

// On a worker: xu (nu x np doubles), mult and sign (nu integers), eps, and
// its threads. Returns a handle to the pass, which keeps the rows alive.
extern "C" SEXP quorvane_worker_rows(SEXP xu, SEXP mult, SEXP sign, SEXP eps, SEXP threads)
{
    const Dims dims = double_matrix(xu, "xu");
    require(mult, INTSXP, dims.rows, "mult");
    require(sign, INTSXP, dims.rows, "sign");
    const double tolerance = one_double(eps, "eps");
    const int lanes = one_int(threads, 1, "threads");
    WorkerPass* pass = nullptr;
    const Failure failed = attempt([&] {
        pass = new WorkerPass(REAL(xu), INTEGER(mult), INTEGER(sign), dims.rows, dims.cols,
                              tolerance, lanes);
    });
    if (failed) raise(failed, "the worker's search");
    SEXP keep = PROTECT(Rf_list3(xu, mult, sign));
    SEXP handle = PROTECT(R_MakeExternalPtr(pass, R_NilValue, keep));
    R_RegisterCFinalizerEx(handle, finalize_pass, TRUE);
    UNPROTECT(2);
    return handle;
}

// On a worker: evaluates the runs starting at first_seed with count subsets
// each, in order, pruning against beat. Returns list(outcomes: 11 integers
// per run, best: np doubles per run); runs after one that ended the pass
// are left unevaluated.
extern "C" SEXP quorvane_worker_runs(SEXP handle, SEXP first_seed, SEXP count, SEXP beat,
                                     SEXP prune)
{
    WorkerPass& pass = pass_of(handle);
    if (TYPEOF(first_seed) != INTSXP) Rf_error("quorvane: first_seed must be an integer vector");
    const R_xlen_t k = XLENGTH(first_seed);
    require(count, INTSXP, k, "count");
    const int best_so_far = one_int(beat, 0, "beat");
    require(prune, LGLSXP, 1, "prune");
    SEXP answer = PROTECT(Rf_allocVector(VECSXP, 2));
    SEXP ints = SET_VECTOR_ELT(answer, 0, Rf_allocVector(INTSXP, run_fields * k));
    SEXP best = SET_VECTOR_ELT(answer, 1, Rf_allocVector(REALSXP, pass.np * k));
    const Failure failed = attempt([&] {
        std::vector<Run> runs(k);
        std::vector<double> directions(static_cast<size_t>(pass.np) * k, 0.0);
        for (R_xlen_t i = 0; i < k; ++i) {
            runs[i].first_seed = INTEGER(first_seed)[i];
            runs[i].count = INTEGER(count)[i];
            runs[i].best = vec(directions.data() + i * pass.np, extent(pass.np));
        }
        const RunJob job{&pass.rows, pass.nu, pass.np, pass.eps, LOGICAL(prune)[0] == TRUE,
                         best_so_far};
        const int done = pass.lanes.evaluate(runs.data(), static_cast<int>(k), job, pass.own);
        for (R_xlen_t i = 0; i < k; ++i) {
            if (i >= done) runs[i] = Run{};  // after the run that ended the pass
            pack_run(runs[i], INTEGER(ints) + i * run_fields);
        }
        for (size_t t = 0; t < directions.size(); ++t) REAL(best)[t] = directions[t];
    });
    if (failed) raise(failed, "the worker's search");
    UNPROTECT(1);
    return answer;
}
