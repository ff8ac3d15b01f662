// Registration with R. Routines stay reachable by their symbol names as well,
// so that a bare dyn.load() of the library works like library(quorvane).
#include "fp_strict.h"

#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "entries/entries.h"
#include "exports.h"

namespace {

// a*b + c with a*b rounding to exactly 1: 0 unless the compiler fused the two.
double contraction_probe(volatile double a, volatile double b, volatile double c)
{
    // Each volatile argument is read once at run time, so the compiler can't work out the answer
    // in advance. The plain locals then leave the product and the sum open to fusing, as in
    // ordinary code.
    double x = a, y = b, z = c;
    // With a = 1 + 2^-27 and b = 1 - 2^-27 the exact product is 1 - 2^-54, halfway between two
    // doubles, and ties-to-even rounds it to 1, so adding -1 gives 0. A fused operation skips that
    // rounding and gives -2^-54.
    return x * y + z;
}

} // namespace

extern "C" {

// .C wrappers for the two routines that return a double.
void quorvane_pythag(double* a, double* b, double* result) { *result = pythag_(a, b); }
// .C ignores a return value and passes pointers, so the answer goes out through an extra last
// argument, which the registered count of 4 includes.
void quorvane_findq(double* values, int* n, int* k, double* result)
{
    *result = findq_(values, n, k);
}

// Argument types, so that R checks what a caller passes: D(name) a double
// and I(name) an integer vector, each marked with its argument's name, in
// the order of the argument lists in exports.h.
#define D(name) REALSXP
// The name is dropped on expansion, so a misspelt one still compiles: only the kind and the
// position count.
#define I(name) INTSXP
// The length of this array is also the argument count R enforces, 32 here. A left-out entry would
// change that count and shift the types after it.
static R_NativePrimitiveArgType quorv_types[] = {
    D(X), I(N), I(NP), I(NP1), I(NDIR), I(MULT), I(ISIGN), I(ISIGNC), I(JSAMP), D(THETA), D(WORK),
    D(PROJ), D(EVEC), D(EVAL), D(XMEAN), D(COV), D(XLOC), D(XSCALE), D(XU), D(DIR), I(NSIN),
    I(NBEST), I(ISTKLO), I(ISTKHI), D(TVAL), I(IRESP), I(IWT), I(NPOSG), I(NTOTG), I(IDX),
    I(NCUM0), I(NCUM1)};
static R_NativePrimitiveArgType count_types[] = {
    D(X), D(XU), I(MULT), I(N), I(NP1), I(NU), I(IDX)};
static R_NativePrimitiveArgType stand_types[] = {
    I(N), I(NU), I(NP), I(NP1), D(XU), D(PROJ), D(EPS), D(XLOC), D(XSCALE)};
// As long as quorv_types, 32 entries, but in another order: the first is an integer here and a
// double there, so the count alone would not reveal a mix-up.
static R_NativePrimitiveArgType rdepth_types[] = {
    I(N), I(NU), I(NP), I(NP1), I(NPCUR), I(NDIR), D(XU), I(MULT), D(WORK), I(ISIGN), I(ISIGNC),
    D(PROJ), I(JSAMP), D(EPS), D(EVEC), D(EVAL), D(COV), D(XMEAN), I(NBEST), I(NSIN), D(XSCALE),
    D(DIR), I(ISTKLO), I(ISTKHI), D(TVAL), I(IRESP), I(IWT), I(NPOSG), I(NTOTG), I(IDX), I(NCUM0),
    I(NCUM1)};
// The names of rdepth_types without NPCUR, hence 31, with JSAMP and EPS at other places.
static R_NativePrimitiveArgType dep_types[] = {
    I(N), I(NU), I(NP), I(NP1), I(NDIR), D(XU), I(MULT), I(JSAMP), D(WORK), I(ISIGN), I(ISIGNC),
    D(PROJ), D(EVEC), D(EVAL), D(COV), D(XMEAN), D(EPS), I(NBEST), I(NSIN), D(XSCALE), D(DIR),
    I(ISTKLO), I(ISTKHI), D(TVAL), I(IRESP), I(IWT), I(NPOSG), I(NTOTG), I(IDX), I(NCUM0),
    I(NCUM1)};
static R_NativePrimitiveArgType randm_types[] = {
    I(ISEED), D(U)};
static R_NativePrimitiveArgType sortm_types[] = {
    D(PROJ), I(IRESP), I(IWT), I(IDX), I(N), I(NU), I(ISTKLO), I(ISTKHI)};
// sortm_types without IRESP and IWT: 6 entries against 8.
static R_NativePrimitiveArgType sort_types[] = {
    D(PROJ), I(IDX), I(N), I(NU), I(ISTKLO), I(ISTKHI)};
static R_NativePrimitiveArgType aggreg_types[] = {
    D(PROJ), I(IRESP), I(IWT), I(N), I(NU), D(TVAL), I(NPOSG), I(NTOTG), I(NGROUP)};
static R_NativePrimitiveArgType nsep_types[] = {
    I(N), I(NPOSG), I(NTOTG), I(NGROUP), I(NMIN), I(NCUM0), I(NCUM1)};
static R_NativePrimitiveArgType eigen_types[] = {
    I(nm), I(n), D(a), D(w), D(z), D(fv1), I(ierr)};
static R_NativePrimitiveArgType tred2_types[] = {
    I(nm), I(n), D(a), D(d), D(e), D(z)};
static R_NativePrimitiveArgType tql2_types[] = {
    I(nm), I(n), D(d), D(e), D(z), I(ierr)};
static R_NativePrimitiveArgType reduce_types[] = {
    I(N), I(NU), I(NP), I(NPOLD), D(XU), D(WORK), D(EVEC), I(JSAMP), I(ISTAT)};
static R_NativePrimitiveArgType vert_types[] = {
    D(AMAT), I(LDA), I(NORD), I(IPIV), I(ISTAT)};
// This table and the next describe the wrappers above, not pythag_ and findq_, so each ends with
// result.
static R_NativePrimitiveArgType pythag_types[] = {D(a), D(b), D(result)};
static R_NativePrimitiveArgType findq_types[] = {D(values), I(n), I(k), D(result)};
#undef D
#undef I

// The counts are written by hand and must equal the lengths of the type tables. R is given no
// table length, so the null row marks the end.
static const R_CMethodDef c_methods[] = {
    {"quorvane_pythag", (DL_FUNC)&quorvane_pythag, 3, pythag_types},  // here, over linalg/eigen.cpp
    {"quorvane_findq", (DL_FUNC)&quorvane_findq, 4, findq_types},  // here, over prep/stand.cpp
    {nullptr, nullptr, 0, nullptr}};

// .Call passes SEXPs and R checks just their number, so an entry has to check types itself, as
// quorvane_logistic does. The cast to DL_FUNC hides the signature from the compiler: a parameter
// added to an entry needs its count changed here too.
static const R_CallMethodDef call_methods[] = {
    {"quorvane_separation", (DL_FUNC)&quorvane_separation, 11},  // entries/separation.cpp
    {"quorvane_prepare", (DL_FUNC)&quorvane_prepare, 6},  // entries/separation.cpp
    {"quorvane_search_prepared", (DL_FUNC)&quorvane_search_prepared, 6},  // entries/separation.cpp
    {"quorvane_shielded", (DL_FUNC)&quorvane_shielded, 1},  // cluster/cluster.cpp
    {"quorvane_worker_rows", (DL_FUNC)&quorvane_worker_rows, 5},  // cluster/cluster.cpp
    {"quorvane_worker_runs", (DL_FUNC)&quorvane_worker_runs, 5},  // cluster/cluster.cpp
    {"quorvane_worker_interrupts", (DL_FUNC)&quorvane_worker_interrupts, 1},  // cluster/cluster.cpp
    {"quorvane_interrupt_waiting", (DL_FUNC)&quorvane_interrupt_waiting, 0},  // cluster/cluster.cpp
    {"quorvane_count_line", (DL_FUNC)&quorvane_count_line, 4},  // entries/separation.cpp
    {"quorvane_project_line", (DL_FUNC)&quorvane_project_line, 2},  // entries/columns.cpp
    {"quorvane_column_ranges", (DL_FUNC)&quorvane_column_ranges, 2},  // entries/columns.cpp
    {"quorvane_standardised_rows", (DL_FUNC)&quorvane_standardised_rows, 7},  // entries/columns.cpp
    {"quorvane_column_gaps", (DL_FUNC)&quorvane_column_gaps, 8},  // entries/columns.cpp
    {"quorvane_solvers", (DL_FUNC)&quorvane_solvers, 0},  // programs/lp.cpp
    {"quorvane_lp", (DL_FUNC)&quorvane_lp, 7},  // programs/lp.cpp
    {"quorvane_balance", (DL_FUNC)&quorvane_balance, 4},  // programs/lp.cpp
    {"quorvane_elastic", (DL_FUNC)&quorvane_elastic, 7},  // programs/lp.cpp
    {"quorvane_logistic", (DL_FUNC)&quorvane_logistic, 7},  // fits/logistic.cpp
    {"quorvane_overlap_weights", (DL_FUNC)&quorvane_overlap_weights, 4},  // fits/balance.cpp
    {"quorvane_hitting_set", (DL_FUNC)&quorvane_hitting_set, 4},  // programs/mip.cpp
    {nullptr, nullptr, 0}};

// FORTRAN_ENTRY(sort) becomes {"sort", (DL_FUNC)&sort_, 6, sort_types}: the count follows from the
// table, which must be named after the routine.
#define FORTRAN_ENTRY(name) \
    {#name, (DL_FUNC)&name##_, sizeof name##_types / sizeof name##_types[0], name##_types}
static const R_FortranMethodDef fortran_methods[] = {
    FORTRAN_ENTRY(quorv),   // prep/quorv.cpp
    FORTRAN_ENTRY(count),   // prep/count.cpp
    FORTRAN_ENTRY(stand),   // prep/stand.cpp
    FORTRAN_ENTRY(rdepth),  // search/rdepth.cpp
    FORTRAN_ENTRY(dep),     // search/dep.cpp
    FORTRAN_ENTRY(randm),   // search/randm.cpp
    FORTRAN_ENTRY(sortm),   // search/sort.cpp
    FORTRAN_ENTRY(sort),    // search/sort.cpp
    FORTRAN_ENTRY(aggreg),  // search/ties.cpp
    FORTRAN_ENTRY(nsep),    // search/ties.cpp
    FORTRAN_ENTRY(eigen),   // linalg/eigen.cpp
    FORTRAN_ENTRY(tred2),   // linalg/eigen.cpp
    FORTRAN_ENTRY(tql2),    // linalg/eigen.cpp
    FORTRAN_ENTRY(reduce),  // linalg/vert.cpp
    FORTRAN_ENTRY(vert),    // linalg/vert.cpp
    {nullptr, nullptr, 0, nullptr}};

// R finds this function by its name, R_init_ plus the library's, when it loads the library, so the
// two must be renamed together.
QUORVANE_EXPORT void R_init_quorvane(DllInfo* dll)
{
    // Both factors are exact doubles. The test comes before registration, and Rf_error does not
    // return, so a fused build fails to load with nothing registered.
    if (contraction_probe(1.0 + 0x1p-27, 1.0 - 0x1p-27, -1.0) != 0.0)
        Rf_error("quorvane was compiled with floating-point contraction (fused multiply-add); "
                 "its results would differ from the reference order of operations. Reinstall it without "
                 "-ffp-contract=fast or -ffast-math in your compiler flags.");
    // The last nullptr stands for the .External table: there are no such routines.
    R_registerRoutines(dll, c_methods, call_methods, fortran_methods, nullptr);
    // FALSE would limit lookups by name to the tables registered above.
    R_useDynamicSymbols(dll, TRUE);
}

} // extern "C"
