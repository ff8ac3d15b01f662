// Separation search: driver, direction search, generator, ordering, tie
// groups and the count along one line.
#ifndef QUORVANE_SEARCH_H
#define QUORVANE_SEARCH_H

#include "../view.h"

namespace quorvane {

// The generator: next state and state / 65536.
void randm(int& seed, double& u);
// A row number in 1..nu drawn from the generator.
int draw_row(int& seed, int nu);
// The next subset: np distinct row numbers in drawing order, a repeat
// discarded and drawn again.
void draw_subset(int& seed, int nu, int np, Vec<int> jsamp);

void sortm(Vec<double> key, Vec<int> c1, Vec<int> c2, Vec<int> c3, int n, Vec<int> stklo,
           Vec<int> stkhi);
void sort(Vec<double> key, Vec<int> c1, int n, Vec<int> stklo, Vec<int> stkhi);

// Tie groups of the ordered line; returns their number. When group_of is
// given, group_of[k - 1] receives the group of entry k.
int aggreg(Vec<const double> proj, Vec<const int> iresp, Vec<const int> iwt, int nu,
           Vec<double> tval, Vec<int> nposg, Vec<int> ntotg, int* group_of = nullptr);
// A threshold along the line: after group `after` (0: before every group),
// with label 1 expected above it (ones_above) or below it.
struct Cut {
    int after;
    bool ones_above;
};

// Smallest wrong-side count over the groups, both orientations. When cut is
// given, it receives the first threshold that reaches the count.
int nsep(Vec<const int> nposg, Vec<const int> ntotg, int ngroup, Vec<int> ncum0,
         Vec<int> ncum1, Cut* cut = nullptr);

// The arrays that the driver and the search share, all owned by the caller.
// xu has leading dimension n; evec and cov take the working dimension.
struct SearchArrays {
    index_t n;
    double* xu;
    int* mult;
    int* jsamp;
    double* work;
    int* isign;
    int* isignc;
    double* proj;
    double* evec;
    double* eval;
    double* cov;
    double* xmean;
    double* xscale;
    double* dir;
    int* istklo;
    int* istkhi;
    double* tval;
    int* iresp;
    int* iwt;
    int* nposg;
    int* ntotg;
    int* idx;
    int* ncum0;
    int* ncum1;
};

// Told of every improvement of a pass, and of the start of every pass; the
// exported routines pass none.
struct SearchObserver {
    virtual void pass_started(int npcur) = 0;
    virtual void improved(const double* direction, int np, int count) = 0;
    virtual ~SearchObserver() = default;
};

// Projection of rows 1..nu of xu on direction v into proj; true when every
// projection lies within eps of the first row's (the rows collapse). When
// range is given, it receives the smallest and the largest projection (NaN
// when one is not a number).
bool project(Mat<const double> xu, int nu, int np, Vec<const double> v, Vec<double> proj,
             double eps, double* range = nullptr);

// The count along the line in s.proj, for the labels in s.isignc: labels,
// order, tie groups, count. group_of as for aggreg.
int count_line(const SearchArrays& s, int nu, int* group_of = nullptr, Cut* cut = nullptr);

// What became of one subset: dropped by the screening, collapsed, counted,
// or pruned (its count provably could not beat the best so far, so it was not
// ordered; only the fast search prunes).
enum class Fate { dropped, collapsed, counted, pruned };

struct SubsetResult {
    Fate fate;
    int degenerate;  // what the subset adds to NSIN
    int nmin;        // the count, when counted
};

// Draws the next subset from seed and evaluates it in the work arrays of s
// (s.xu, s.mult and s.isign are only read). With prune, a subset whose count
// cannot fall below beat is not ordered.
SubsetResult evaluate_subset(const SearchArrays& s, int nu, int np, double eps, int& seed,
                             bool prune, int beat);

// Whether the pruning bound holds for these rows: labels 0 or 1 from signs
// -1, 0, +1, positive weights, total weight within 32 bits.
bool prunable(const SearchArrays& s, int nu);

// Starts a pass: NBEST = the total weight; true when subsets can be drawn.
bool start_pass(const SearchArrays& s, int nu, int np, int ndir, int& nbest);

// An improvement: DIR = direction / XSCALE, NBEST = count, the observer told.
void keep_direction(const SearchArrays& s, int np, const double* direction, int count, int& nbest,
                    SearchObserver* observer);

// The search pass. literal follows the steps one by one; fast skips the
// ordering of subsets that provably cannot improve and then replays the last
// counted and the last drawn subset, so that NBEST, NSIN, DIR and the work
// arrays' first NU (or NGROUP) entries are those of the literal steps.
enum class PassKind { literal, fast };

void dep(const SearchArrays& s, int nu, int np, int ndir, double eps, int& nbest, int& nsin,
         SearchObserver* observer = nullptr, PassKind kind = PassKind::literal);

// How the driver runs a search pass, and whether it prints the message of
// dimension 1 (the R function does not). literal: the reference steps, the
// merging of duplicates included.
struct Pass {
    void (*run)(void* context, const SearchArrays& s, int nu, int np, int ndir, double eps,
                int& nbest, int& nsin, SearchObserver* observer);
    void* context;
    bool announce;
    bool literal;
};
Pass literal_pass();
Pass fast_pass();

void rdepth(const SearchArrays& s, int nu, int np, int& np1, int& npcur, int& ndir, double eps,
            int& nbest, int& nsin, const Pass& pass, SearchObserver* observer = nullptr);

} // namespace quorvane

#endif
