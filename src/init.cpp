// Registration with R. Routines stay reachable by their symbol names as well,
// so that a bare dyn.load() of the library works like library(quorvane).
#include "fp_strict.h"

#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "exports.h"

namespace {

// a*b + c with a*b rounding to exactly 1: 0 unless the compiler fused the two.
double contraction_probe(volatile double a, volatile double b, volatile double c)
{
    double x = a, y = b, z = c;
    return x * y + z;
}

} // namespace

extern "C" {

// .C wrappers for the two routines that return a double.
void quorvane_pythag(double* a, double* b, double* result) { *result = pythag_(a, b); }
void quorvane_findq(double* values, int* n, int* k, double* result)
{
    *result = findq_(values, n, k);
}

static const R_CMethodDef c_methods[] = {
    {"quorvane_pythag", (DL_FUNC)&quorvane_pythag, 3, nullptr},
    {"quorvane_findq", (DL_FUNC)&quorvane_findq, 4, nullptr},
    {nullptr, nullptr, 0, nullptr}};

extern SEXP quorvane_separation(SEXP x, SEXP y, SEXP theta, SEXP ndir, SEXP literal,
                                SEXP threads, SEXP progress, SEXP details);
extern SEXP quorvane_count_line(SEXP line, SEXP sign, SEXP mult);
static const R_CallMethodDef call_methods[] = {
    {"quorvane_separation", (DL_FUNC)&quorvane_separation, 8},
    {"quorvane_count_line", (DL_FUNC)&quorvane_count_line, 3},
    {nullptr, nullptr, 0}};

#define FORTRAN_ENTRY(name, nargs) {#name, (DL_FUNC)&name##_, nargs}
static const R_FortranMethodDef fortran_methods[] = {
    FORTRAN_ENTRY(quorv, 32),  FORTRAN_ENTRY(count, 7),  FORTRAN_ENTRY(stand, 9),
    FORTRAN_ENTRY(rdepth, 32), FORTRAN_ENTRY(dep, 31),   FORTRAN_ENTRY(randm, 2),
    FORTRAN_ENTRY(sortm, 8),   FORTRAN_ENTRY(sort, 6),   FORTRAN_ENTRY(aggreg, 9),
    FORTRAN_ENTRY(nsep, 7),    FORTRAN_ENTRY(eigen, 7),  FORTRAN_ENTRY(tred2, 6),
    FORTRAN_ENTRY(tql2, 6),    FORTRAN_ENTRY(reduce, 9), FORTRAN_ENTRY(vert, 5),
    {nullptr, nullptr, 0}};

QUORVANE_EXPORT void R_init_quorvane(DllInfo* dll)
{
    if (contraction_probe(1.0 + 0x1p-27, 1.0 - 0x1p-27, -1.0) != 0.0)
        Rf_error("quorvane was compiled with floating-point contraction (fused multiply-add); "
                 "its results would differ from the specified ones. Reinstall it without "
                 "-ffp-contract=fast or -ffast-math in your compiler flags.");
    R_registerRoutines(dll, c_methods, call_methods, fortran_methods, nullptr);
    R_useDynamicSymbols(dll, TRUE);
}

} // extern "C"
