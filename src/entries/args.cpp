/*
 * Turns R arguments into plain C++ values or an R error, and C++ results back into R objects. The
 * checks look at type and length before they read a value, and they never coerce. Rf_error jumps
 * past C++ destructors, so entries run these checks before they build vectors, and call raise only
 * after attempt has returned.
 */
#include "fp_strict.h"

#include "entries.h"

#include <cmath>
#include <cstdint>

namespace quorvane {

void require(SEXP v, SEXPTYPE type, R_xlen_t length, const char* what)
{
    const char* kind = type == REALSXP ? "a double" : type == INTSXP ? "an integer" : "a logical";
    if (TYPEOF(v) != static_cast<int>(type) || XLENGTH(v) != length)
        Rf_error("quorvane: %s must be %s vector of length %lld", what, kind,
                 static_cast<long long>(length));
}

Dims double_matrix(SEXP x, const char* what)
{
    SEXP dim = Rf_getAttrib(x, R_DimSymbol);
    if (TYPEOF(x) != REALSXP || TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2)
        Rf_error("quorvane: %s must be a double matrix", what);
    return {INTEGER(dim)[0], INTEGER(dim)[1]};
}

double one_double(SEXP v, const char* what)
{
    if (TYPEOF(v) != REALSXP || XLENGTH(v) != 1) Rf_error("quorvane: %s must be one double", what);
    return REAL(v)[0];
}

int one_int(SEXP v, int least, const char* what)
{
    if (TYPEOF(v) != INTSXP || XLENGTH(v) != 1 || INTEGER(v)[0] == NA_INTEGER ||
        INTEGER(v)[0] < least)
        Rf_error("quorvane: %s must be one integer of at least %d", what, least);
    return INTEGER(v)[0];
}

namespace {
void check_interrupt(void*) { R_CheckUserInterrupt(); }
} // namespace

// The check jumps out when an interrupt is pending, and R_ToplevelExec then returns FALSE, hence
// the negation.
bool interrupt_pending() { return !R_ToplevelExec(check_interrupt, nullptr); }

void require_bounded(SEXP v, double largest, const char* what)
{
    if (TYPEOF(v) != REALSXP) Rf_error("quorvane: %s must be a double vector", what);
    const double* x = REAL(v);
    // The test is negated so that NA and NaN fail too, since comparing them gives false. An empty
    // vector passes.
    for (R_xlen_t k = 0; k < XLENGTH(v); ++k)
        if (!(std::fabs(x[k]) <= largest))
            Rf_error("quorvane: %s must be finite numbers of magnitude at most %g", what, largest);
}

void require_indexes(SEXP v, int n, const char* what, const char* noun)
{
    if (TYPEOF(v) != INTSXP) Rf_error("quorvane: %s must be an integer vector", what);
    // Callers index with i - 1 unchecked, so with n = 5 both 0 and 6 must stop here.
    for (R_xlen_t k = 0; k < XLENGTH(v); ++k) {
        const int i = INTEGER(v)[k];
        if (i == NA_INTEGER || i < 1 || i > n)
            Rf_error("quorvane: %s holds %s %s outside 1..%d", what,
                     noun[0] == 'i' ? "an" : "a", noun, n);
    }
}

// 0-based row numbers from 1-based R indexes, checked before (require_indexes).
std::vector<int> rows_of(SEXP v)
{
    std::vector<int> out(XLENGTH(v));
    for (R_xlen_t k = 0; k < XLENGTH(v); ++k) out[k] = INTEGER(v)[k] - 1;
    return out;
}

void check_weights(SEXP weights, int n)
{
    require(weights, INTSXP, n, "weights (one per row of x)");
    // Summed in 64 bits: two weights of 2^30 already make 2^31, which would overflow an int before
    // the test below.
    long long total = 0;
    for (int i = 0; i < n; ++i) {
        const int w = INTEGER(weights)[i];
        if (w == NA_INTEGER || w < 1) Rf_error("quorvane: weights must be positive integers");
        total += w;
    }
    if (total > INT32_MAX) Rf_error("quorvane: the weights must add up to at most 2^31 - 1");
}

SEXP named(SEXP x, const char* const* names, int k)
{
    // x may arrive unprotected, as from list_of_groups, and the allocations below could collect
    // it. It leaves unprotected again.
    PROTECT(x);
    SEXP nm = PROTECT(Rf_allocVector(STRSXP, k));
    for (int i = 0; i < k; ++i) SET_STRING_ELT(nm, i, Rf_mkChar(names[i]));
    Rf_setAttrib(x, R_NamesSymbol, nm);
    UNPROTECT(2);
    return x;
}

void raise(const Failure& failure, const char* doing)
{
    Rf_error("quorvane: %s failed: %s", doing, failure.text);
}

SEXP doubles_of(const std::vector<double>& x)
{
    // Nothing allocates during the copy, so out needs no PROTECT here; the caller must protect or
    // store it before its next allocation.
    SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(x.size()));
    for (size_t k = 0; k < x.size(); ++k) REAL(out)[k] = x[k];
    return out;
}

} // namespace quorvane
