// Checks of the arguments of the .Call entries: each stops with an R error
// naming the argument ("quorvane: cls must be an integer vector of length
// 40") before any work is done.
#ifndef QUORVANE_CALL_ARGS_H
#define QUORVANE_CALL_ARGS_H

#include <R.h>
#include <Rinternals.h>

#include <vector>

namespace quorvane {

// v is a vector of the given type (REALSXP, INTSXP, LGLSXP) and length.
void require(SEXP v, SEXPTYPE type, R_xlen_t length, const char* what);

// x is a double matrix: its rows and columns.
struct Dims {
    int rows, cols;
};
Dims double_matrix(SEXP x, const char* what);

// One double; one integer, not NA, at least `least`.
double one_double(SEXP v, const char* what);
int one_int(SEXP v, int least, const char* what);

// Whether an interrupt is pending (the user pressed Ctrl-C); it is taken,
// without an R jump over the caller's C++ frames, and the caller stops and
// lets R signal it.
bool interrupt_pending();

// A new (unprotected) double vector holding x.
SEXP doubles_of(const std::vector<double>& x);

} // namespace quorvane

#endif
