// The .Call layer: the entries that the R function calls, registered in
// init.cpp, and what they share: checks of their arguments (each stops with
// an R error naming the argument, "quorvane: cls must be an integer vector
// of length 40", before any work is done), the interrupt test, and the
// exact scaling by powers of two of the search's and the rows' entries.
#ifndef QUORVANE_ENTRIES_H
#define QUORVANE_ENTRIES_H

#include <R.h>
#include <Rinternals.h>

#include <cstdio>
#include <exception>
#include <new>
#include <vector>

#include "search/search.h"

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

// Seconds on a steady clock, for the progress line alone (entries/clock.cpp).
double seconds_now();

// A new (unprotected) double vector holding x.
SEXP doubles_of(const std::vector<double>& x);

// Every entry of the double vector v is finite and at most `largest` in
// magnitude (what a solver takes without aborting), or an R error.
void require_bounded(SEXP v, double largest, const char* what);

// Indexes 1..n in the integer vector v, or an R error naming what they
// index ("quorvane: rows holds a row outside 1..5"); nothing is allocated,
// so that the check may come before any vector of the caller.
void require_indexes(SEXP v, int n, const char* what, const char* noun = "row");

// The count along the line in w.proj (one entry per distinct row, in row
// order) as the search counts it, with the first threshold that reaches it,
// the tie group of each row and, when line is given, its projection, both in
// row order. group_sorted (nu entries) is work space; it may be w.isignc,
// which the count reads before any group is written. (entries/lines.cpp)
int recount(const SearchWork& w, Vec<const int> sign, Vec<const int> mult, int nu,
            Vec<int> group_sorted, Vec<int> group, Vec<double> line, Cut& cut);

// 0-based row numbers from the 1-based R indexes v (checked before, as by
// require_indexes).
std::vector<int> rows_of(SEXP v);

// Gives x (a vector of k elements) the names names[0..k-1]; returns x.
SEXP named(SEXP x, const char* const* names, int k);

// What a C++ exception said, kept in a buffer of its own so that the R error
// can be raised once every vector of the work is gone (an R error jumps over
// C++ destructors). Empty when nothing was thrown.
struct Failure {
    char text[512] = "";
    explicit operator bool() const { return text[0] != '\0'; }
};

// Runs body and catches what it throws: std::bad_alloc as "not enough
// memory", another exception by its message.
template <class Body>
Failure attempt(Body&& body) noexcept
{
    Failure f;
    try {
        body();
    } catch (const std::bad_alloc&) {
        std::snprintf(f.text, sizeof f.text, "not enough memory");
    } catch (const std::exception& e) {
        std::snprintf(f.text, sizeof f.text, "%s", e.what()[0] ? e.what() : "a C++ exception");
    } catch (...) {
        std::snprintf(f.text, sizeof f.text, "an exception of unknown type");
    }
    return f;
}

// The R error for a failure of `doing` ("the linear program"); no return.
[[noreturn]] void raise(const Failure& failure, const char* doing);

// weights: a positive integer per row, n in all, adding up to at most
// 2^31 - 1, or an R error.
void check_weights(SEXP weights, int n);

// exponents: one whole number per column, p in all, or an R error.
void check_exponents(SEXP exponents, int p);

// The factors whose product, taken one by one, scales v by 2^e exactly
// (each within 2^-1000..2^1000, as the R function's times_pow2 steps).
std::vector<double> pow2_steps(double e);

// v times those factors, one by one.
inline double times_steps(double v, const std::vector<double>& factors)
{
    for (double f : factors) v *= f;
    return v;
}

} // namespace quorvane

// The entries, by the file that defines them.
extern "C" {
// init.cpp
SEXP quorvane_routine_table();
// entries/separation.cpp
SEXP quorvane_separation(SEXP x, SEXP y, SEXP theta, SEXP ndir, SEXP literal, SEXP threads,
                         SEXP progress, SEXP details, SEXP cluster, SEXP exponents,
                         SEXP weights);
SEXP quorvane_prepare(SEXP x, SEXP y, SEXP theta, SEXP threads, SEXP exponents, SEXP weights);
SEXP quorvane_prepare_split(SEXP x, SEXP y, SEXP theta, SEXP threads, SEXP exponents,
                            SEXP weights);
SEXP quorvane_release_memory();
SEXP quorvane_search_prepared(SEXP prepared, SEXP ndir, SEXP threads, SEXP progress,
                              SEXP details, SEXP cluster, SEXP block);
// entries/lines.cpp
SEXP quorvane_project_line(SEXP z, SEXP v);
SEXP quorvane_margins(SEXP z, SEXP cls, SEXP v, SEXP offset);
SEXP quorvane_sum_in_order(SEXP v);
SEXP quorvane_count_line(SEXP line, SEXP sign, SEXP mult, SEXP threads, SEXP below);
SEXP quorvane_apart_line(SEXP line, SEXP sign, SEXP mult);
SEXP quorvane_line_sides(SEXP line, SEXP group, SEXP cut_after, SEXP ones_above, SEXP class1,
                         SEXP row_of);
// entries/columns.cpp
SEXP quorvane_column_ranges(SEXP x, SEXP threads);
SEXP quorvane_standardised_rows(SEXP x, SEXP first, SEXP kept, SEXP exponents, SEXP location,
                                SEXP scale, SEXP threads);
// entries/certificates.cpp
SEXP quorvane_strictly_apart(SEXP x, SEXP rows, SEXP columns, SEXP location, SEXP coef,
                             SEXP b0, SEXP cls);
SEXP quorvane_column_gaps(SEXP x, SEXP rows, SEXP columns, SEXP location, SEXP sa, SEXP a,
                          SEXP rounding, SEXP threads);
SEXP quorvane_balance(SEXP z, SEXP cls, SEXP rows, SEXP mu);
SEXP quorvane_least_without_columns(SEXP z, SEXP s, SEXP signed_, SEXP slopes);
SEXP quorvane_independent_rows(SEXP v, SEXP want, SEXP weight);
SEXP quorvane_exact_bound(SEXP v, SEXP weight, SEXP r);
SEXP quorvane_group_checks(SEXP x, SEXP first, SEXP cls, SEXP columns, SEXP location,
                           SEXP spread, SEXP rows, SEXP weights, SEXP tolerance);
// entries/bounds.cpp
SEXP quorvane_nearest_rows(SEXP zt, SEXP centre, SEXP places, SEXP at, SEXP window,
                           SEXP other, SEXP cap, SEXP k);
SEXP quorvane_neighbour_groups(SEXP z, SEXP cls, SEXP cap, SEXP seeds, SEXP of_class, SEXP along,
                               SEXP k, SEXP k_alike, SEXP window, SEXP iterations, SEXP tolerance);
// cluster/cluster.cpp
SEXP quorvane_shielded(SEXP fn);
SEXP quorvane_worker_rows(SEXP xu, SEXP mult, SEXP sign, SEXP eps, SEXP threads);
SEXP quorvane_worker_runs(SEXP handle, SEXP first_seed, SEXP count, SEXP beat, SEXP prune);
SEXP quorvane_worker_interrupts();
SEXP quorvane_interrupt_waiting();
// sweep/sweep.cpp
SEXP quorvane_sweep(SEXP x, SEXP first, SEXP columns, SEXP exponents, SEXP scale, SEXP cls,
                    SEXP mult, SEXP enough, SEXP threads);
// programs/lp.cpp
SEXP quorvane_solvers();
SEXP quorvane_lp(SEXP z, SEXP cls, SEXP kind, SEXP rows, SEXP summed, SEXP cost, SEXP limits);
SEXP quorvane_elastic(SEXP z, SEXP cls, SEXP weight, SEXP rounds, SEXP stop_weight,
                      SEXP near_margin, SEXP work);
// programs/mip.cpp
SEXP quorvane_hitting_set(SEXP subsets, SEXP weight, SEXP start, SEXP limits);
// fits/logistic.cpp
SEXP quorvane_logistic(SEXP z, SEXP cls, SEXP weight, SEXP start, SEXP iterations,
                       SEXP threads, SEXP until_separated);
SEXP quorvane_fit_balance(SEXP z, SEXP cls, SEXP weight, SEXP b, SEXP threads);
// fits/balance.cpp
SEXP quorvane_overlap_weights(SEXP z, SEXP cls, SEXP iterations, SEXP threads, SEXP free);
}

#endif
