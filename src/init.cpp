// Registration with R, from the routines' table in exports.h and the .Call
// entries' declarations in entries.h: R checks each call's argument count
// and, for the routines, each argument's type. Routines stay reachable by
// their symbol names as well, so that a bare dyn.load() of the library
// works like library(quorvane).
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

// The number of arguments of a .Call entry, from its declaration.
template <class... Args>
constexpr int arity(SEXP (*)(Args...))
{
    return static_cast<int>(sizeof...(Args));
}

// One argument of a routine, as the table writes it.
struct Argument {
    const char* name;
    const char* type;
    const char* direction;
    const char* extent;
};

} // namespace

#define QUORVANE_ARGUMENT(type, direction, name, extent) name
#define QUORVANE_NEXT_ARGUMENT(type, direction, name, extent) , name
#define QUORVANE_SEXPTYPE_d REALSXP
#define QUORVANE_SEXPTYPE_i INTSXP
#define QUORVANE_TYPE(type, direction, name, extent) QUORVANE_SEXPTYPE_##type
#define QUORVANE_NEXT_TYPE(type, direction, name, extent) , QUORVANE_SEXPTYPE_##type
#define QUORVANE_ROW(type, direction, name, extent) {#name, #type, #direction, extent},

extern "C" {

// A routine that returns a double is called through .C with a wrapper that
// returns it in a last argument, `result`.
#define QUORVANE_WRAPPER_void(name)
#define QUORVANE_WRAPPER_double(name)                                                     \
    void quorvane_##name(QUORVANE_PARAMETERS(name), double* result)                       \
    {                                                                                     \
        *result = name##_(QUORVANE_ARGS_##name(QUORVANE_ARGUMENT, QUORVANE_NEXT_ARGUMENT)); \
    }
#define QUORVANE_WRAPPER(name, result, file, limits) QUORVANE_WRAPPER_##result(name)
QUORVANE_ROUTINES(QUORVANE_WRAPPER)

} // extern "C"

namespace {

// Each routine's argument types (and the wrapper's result) and its rows of
// the table.
#define QUORVANE_RESULT_TYPE_void
#define QUORVANE_RESULT_TYPE_double , REALSXP
#define QUORVANE_TABLES(name, result, file, limits)                                        \
    R_NativePrimitiveArgType name##_types[] = {                                           \
        QUORVANE_ARGS_##name(QUORVANE_TYPE, QUORVANE_NEXT_TYPE) QUORVANE_RESULT_TYPE_##result}; \
    const Argument name##_rows[] = {QUORVANE_ARGS_##name(QUORVANE_ROW, QUORVANE_ROW)};
QUORVANE_ROUTINES(QUORVANE_TABLES)

#define QUORVANE_COUNT(array) static_cast<int>(sizeof array / sizeof array[0])

// The routines that return nothing are .Fortran's, by their own names; the
// others .C's, through their wrappers.
#define QUORVANE_FORTRAN_void(name) \
    {#name, (DL_FUNC)&name##_, QUORVANE_COUNT(name##_types), name##_types},
#define QUORVANE_FORTRAN_double(name)
#define QUORVANE_FORTRAN(name, result, file, limits) QUORVANE_FORTRAN_##result(name)
const R_FortranMethodDef fortran_methods[] = {
    QUORVANE_ROUTINES(QUORVANE_FORTRAN){nullptr, nullptr, 0, nullptr}};

#define QUORVANE_C_void(name)
#define QUORVANE_C_double(name) \
    {"quorvane_" #name, (DL_FUNC)&quorvane_##name, QUORVANE_COUNT(name##_types), name##_types},
#define QUORVANE_C(name, result, file, limits) QUORVANE_C_##result(name)
const R_CMethodDef c_methods[] = {QUORVANE_ROUTINES(QUORVANE_C){nullptr, nullptr, 0, nullptr}};

#define CALL(name) {#name, (DL_FUNC)&name, arity(&name)}
const R_CallMethodDef call_methods[] = {
    CALL(quorvane_routine_table),
    CALL(quorvane_separation),
    CALL(quorvane_prepare),
    CALL(quorvane_prepare_split),
    CALL(quorvane_release_memory),
    CALL(quorvane_search_prepared),
    CALL(quorvane_shielded),
    CALL(quorvane_worker_rows),
    CALL(quorvane_worker_runs),
    CALL(quorvane_worker_interrupts),
    CALL(quorvane_interrupt_waiting),
    CALL(quorvane_count_line),
    CALL(quorvane_apart_line),
    CALL(quorvane_project_line),
    CALL(quorvane_margins),
    CALL(quorvane_sum_in_order),
    CALL(quorvane_line_sides),
    CALL(quorvane_column_ranges),
    CALL(quorvane_standardised_rows),
    CALL(quorvane_column_gaps),
    CALL(quorvane_strictly_apart),
    CALL(quorvane_solvers),
    CALL(quorvane_lp),
    CALL(quorvane_balance),
    CALL(quorvane_least_without_columns),
    CALL(quorvane_independent_rows),
    CALL(quorvane_exact_bound),
    CALL(quorvane_group_checks),
    CALL(quorvane_nearest_rows),
    CALL(quorvane_neighbour_groups),
    CALL(quorvane_elastic),
    CALL(quorvane_logistic),
    CALL(quorvane_fit_balance),
    CALL(quorvane_overlap_weights),
    CALL(quorvane_hitting_set),
    CALL(quorvane_sweep),
    {nullptr, nullptr, 0}};

SEXP strings(const char* const* values, int n)
{
    SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
    for (int i = 0; i < n; ++i) SET_STRING_ELT(out, i, Rf_mkChar(values[i]));
    UNPROTECT(1);
    return out;
}

// One routine's entry of the table for R: its result, file and limits, and
// its arguments as four character vectors.
SEXP routine_entry(const char* result, const char* file, const char* limits, const Argument* rows,
                   int n)
{
    static const char* const fields[] = {"result", "file", "limits", "name", "type",
                                         "direction", "extent"};
    SEXP entry = PROTECT(Rf_allocVector(VECSXP, 7));
    SET_VECTOR_ELT(entry, 0, Rf_mkString(result));
    SET_VECTOR_ELT(entry, 1, Rf_mkString(file));
    SET_VECTOR_ELT(entry, 2, Rf_mkString(limits));
    for (int field = 0; field < 4; ++field) {
        SEXP column = PROTECT(Rf_allocVector(STRSXP, n));
        for (int i = 0; i < n; ++i) {
            const Argument& a = rows[i];
            const char* value = field == 0 ? a.name : field == 1 ? a.type
                                : field == 2 ? a.direction : a.extent;
            SET_STRING_ELT(column, i, Rf_mkChar(value));
        }
        SET_VECTOR_ELT(entry, 3 + field, column);
        UNPROTECT(1);
    }
    Rf_setAttrib(entry, R_NamesSymbol, strings(fields, 7));
    UNPROTECT(1);
    return entry;
}

} // namespace

extern "C" {

// The routines' table, for the R side's checks: a list named by routine.
SEXP quorvane_routine_table()
{
#define QUORVANE_NAME(name, result, file, limits) #name,
    static const char* const names[] = {QUORVANE_ROUTINES(QUORVANE_NAME)};
    const int n = QUORVANE_COUNT(names);
    SEXP table = PROTECT(Rf_allocVector(VECSXP, n));
    int i = 0;
#define QUORVANE_ENTRY(name, result, file, limits) \
    SET_VECTOR_ELT(table, i++,                     \
                   routine_entry(#result, file, limits, name##_rows, QUORVANE_COUNT(name##_rows)));
    QUORVANE_ROUTINES(QUORVANE_ENTRY)
    Rf_setAttrib(table, R_NamesSymbol, strings(names, n));
    UNPROTECT(1);
    return table;
}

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
