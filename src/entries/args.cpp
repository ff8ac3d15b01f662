#include "fp_strict.h"

#include "entries.h"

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

bool interrupt_pending() { return !R_ToplevelExec(check_interrupt, nullptr); }

SEXP doubles_of(const std::vector<double>& x)
{
    SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(x.size()));
    for (size_t k = 0; k < x.size(); ++k) REAL(out)[k] = x[k];
    return out;
}

} // namespace quorvane
