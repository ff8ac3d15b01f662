// Separation search: driver, direction search, generator, ordering, tie
// groups and the count along one line.
#ifndef QUORVANE_SEARCH_H
#define QUORVANE_SEARCH_H

#include <atomic>
#include <functional>

#include "../vector_units.h"
#include "../view.h"

namespace quorvane {

// The generator: next state and state / 65536.
void randm(int& seed, double& u);
// A row number in 1..nu drawn from the generator.
int draw_row(int& seed, int nu);
// The next subset: np distinct row numbers in drawing order, a repeat
// discarded and drawn again.
void draw_subset(int& seed, int nu, int np, Vec<int> jsamp);

// Ranges pending at once in the quicksort of n keys: max(1, floor(log2 n)),
// since the larger part of every partition waits and the smaller goes on.
index_t stack_extent(index_t n);

void sortm(Vec<double> key, Vec<int> c1, Vec<int> c2, Vec<int> c3, int n, Vec<int> stklo,
           Vec<int> stkhi);
void sort(Vec<double> key, Vec<int> c1, int n, Vec<int> stklo, Vec<int> stkhi);

// rows[0..m) (row numbers from 1, increasing) reordered by the finite
// values value[row - 1], ascending, the row number breaking ties: a radix
// sort of the values' bits, linear on any data (-0 and +0 are equal). It
// differs from the search's sort only among equal values, which fall in
// one tie group, so no group or count sees the difference. Its work space
// is sorted and scratch (m doubles each, holding the keys' bits) and
// row_scratch (m integers), which the exported routines do not have: they
// keep their comparison sorts. sorted[k] receives the value of rows[k] (+0
// for either zero); value may be sorted itself where rows start as 1..m
// (each key is taken from where it is written). From threaded_order_rows
// rows on, with `run`, each pass
// goes to `threads` chunks of the rows that run(threads, body) hands to
// body(c) on as many threads (the R function's lanes: the routines here
// have none), with the same order.
using ChunkRunner = std::function<void(int, const std::function<void(int)>&)>;
void order_by_value(const double* value, int* rows, int m, double* sorted, double* scratch,
                    int* row_scratch, int threads = 1, const ChunkRunner* run = nullptr);
constexpr int threaded_order_rows = 1 << 18;

// Tie groups of the ordered line; returns their number. When group_of is
// given, group_of(k) receives the group of entry k.
int aggreg(Vec<const double> proj, Vec<const int> iresp, Vec<const int> iwt, int nu,
           Vec<double> tval, Vec<int> nposg, Vec<int> ntotg, Vec<int> group_of = {});
// A threshold along the line: after group `after` (0: before every group),
// with label 1 expected above it (ones_above) or below it.
struct Cut {
    int after;
    bool ones_above;
};

// Smallest wrong-side count over the groups, both orientations. When cut is
// given, it receives the first threshold that reaches the count; of the two
// orientations of one threshold, label 1 above wins a tie.
int nsep(Vec<const int> nposg, Vec<const int> ntotg, int ngroup, Vec<int> ncum0,
         Vec<int> ncum1, Cut* cut = nullptr);

// What a search reads: rows 1..nu of xu (leading dimension n, the working
// dimension's columns), their multiplicities and residual signs, and the
// column scales that the best direction is divided by before it goes to dir.
struct SearchRows {
    Mat<const double> xu;
    Vec<const int> mult, isign;
    Vec<const double> xscale;
    Vec<double> dir;
};

// The most subsets whose lines a lane projects in one pass over the rows.
constexpr int max_lines = 8;

// Room for count lines of n entries (line d at line + d * line_stride) and
// their directions (k entries each); none (null) in the exported routines,
// whose work arrays are their arguments.
struct Lines {
    double* line = nullptr;
    index_t line_stride = 0;
    double* direction = nullptr;
    index_t direction_stride = 0;
    int count = 0;
};

// How many lines a run projects at once on n rows in p dimensions, 2 to
// max_lines: as many as keep one batch within a round's share of work.
int lines_room(index_t n, int p);

// One lane's work arrays: k entries for k dimensions, k x k for evec and cov
// (viewed with the working dimension as leading dimension), n for the rest.
struct SearchWork {
    Vec<int> jsamp;
    Vec<double> work, eval, xmean, evec, cov;
    Vec<double> proj, tval;
    Vec<int> isignc, istklo, istkhi, iresp, iwt, nposg, ntotg, idx, ncum0, ncum1;
    Lines lines;
};

// The work arrays for n rows in at most p dimensions, carved from one block
// of doubles and one of integers of the sizes that work_doubles and work_ints
// give (p < 1 is taken as 1, n < 1 as 1); with batches, room for
// lines_room(n, p) lines at once (none where nothing searches: one line at a
// time).
index_t work_doubles(index_t n, int p, bool batches = true);
index_t work_ints(index_t n, int p);
SearchWork carve_work(double* doubles, int* ints, index_t n, int p, bool batches = true);

// The same arrays from a routine's separate arguments, with the extents of
// its argument list: k for the vectors of the dimension, k x k for the two
// matrices, n for the per-row arrays.
SearchWork work_from_arguments(index_t n, int k, int* JSAMP, double* WORK, int* ISIGNC,
                               double* PROJ, double* EVEC, double* EVAL, double* COV,
                               double* XMEAN, int* ISTKLO, int* ISTKHI, double* TVAL,
                               int* IRESP, int* IWT, int* NPOSG, int* NTOTG, int* IDX,
                               int* NCUM0, int* NCUM1);

// Told of every improvement a pass keeps, and of the start of every pass;
// the exported routines pass none.
struct SearchObserver {
    virtual void pass_started(int npcur) = 0;
    virtual void improved(Vec<const double> direction, int count) = 0;
    virtual ~SearchObserver() = default;
};

// Projection of rows 1..nu of xu on direction v into proj; true when every
// projection lies within eps of the first row's (the rows collapse). When
// range is given, it receives the smallest and the largest projection (NaN
// when one is not a number).
bool project(Mat<const double> xu, int nu, int np, Vec<const double> v, Vec<double> proj,
             double eps, double* range = nullptr);
// The same for k <= max_lines directions at once (direction d at v + d *
// v_stride, its line at lines + d * line_stride, 0-based), each with the
// bits project() gives it, in one pass over the rows: collapsed[d], and
// with ranges its ends in ranges[2 d] and ranges[2 d + 1]; on the
// processor's widest vector unit, up to `widest` (the same bits on any).
void project_lines(Mat<const double> xu, int nu, int np, const double* v, index_t v_stride,
                   int k, double* lines, index_t line_stride, double eps, bool* collapsed,
                   double* ranges, VectorUnit widest = VectorUnit::avx512);

// The separation count along the line in w.proj, for the labels in w.isignc
// and the weights mult: labels, order, tie groups, count. group_of as for
// aggreg. (The count_ family merges duplicate rows; this one counts.) With
// radix, on many rows, the line is ordered by order_by_value (its keys in
// w.proj and w.tval, its rows' scratch in w.iresp): the same count, though
// w then holds another order among equal values, +0 for -0.
int separation_along_line(const SearchWork& w, Vec<const int> mult, int nu,
                          Vec<int> group_of = {}, Cut* cut = nullptr, bool radix = false);

// Its steps after the order: tie groups and count of the line already in
// ascending order in w.proj, with its labels in w.iresp and weights in w.iwt.
int separation_of_ordered(const SearchWork& w, int nu, Vec<int> group_of = {},
                          Cut* cut = nullptr);

// A line's rows for a bound of the count along it: values, residual signs
// (label 1 where +1) and weights of n rows, with room for n integers in
// each of bucket and weights.
struct BucketRows {
    const double* line;
    const int* isign;
    const int* mult;
    int n;
    int* bucket;
    int* weights;
};

// A lower bound of the count along the line that is at least beat, from
// buckets of equal width over its range (range[0], range[1]: the least and
// the largest value), or -1 where the buckets find none.
int bound_reaching(const BucketRows& rows, const double* range, int beat);

// The least and the largest of line[0..n) into range[0] and range[1] (NaN
// when one is NaN).
void line_range(const double* line, int n, double* range);

// The 0/1 label of a residual sign (+1 gives 1; wraps for signs far outside
// -1..1, as the search's labels do)
inline int sign_label(int sign) { return add32(sign, 1) / 2; }

// What became of one subset: dropped by the screening, collapsed, counted,
// or pruned (its count provably could not beat the best so far, so it was not
// ordered).
enum class Fate { dropped, collapsed, counted, pruned };

struct SubsetResult {
    Fate fate;
    int degenerate;  // what the subset adds to NSIN
    int nmin;        // the count, when counted
};

// Draws the next subset from seed and evaluates it in w. With prune, a
// subset whose count cannot fall below beat is not ordered.
SubsetResult evaluate_subset(const SearchRows& rows, const SearchWork& w, int nu, int np,
                             double eps, int& seed, bool prune, int beat);
// Its two halves: the subset drawn and its direction found (the first column
// of w.evec), true when it has one (otherwise r is the dropped subset's
// result); then what the direction's line in w.proj gives (collapsed or not,
// with its range when pruning).
bool subset_direction(const SearchRows& rows, const SearchWork& w, int nu, int np, double eps,
                      int& seed, SubsetResult& r);
SubsetResult line_result(const SearchRows& rows, const SearchWork& w, int nu, bool collapsed,
                         const double* range, bool prune, int beat, SubsetResult r,
                         bool radix = false);

// How a run of consecutive subsets ended the pass, if it did.
enum class Ending { none, zero, collapse };

// A run of consecutive subsets of a pass, evaluated by one lane, and what
// became of it. best is storage for np doubles given before the pass. A lane
// writes its run after every subset: runs get cache lines of their own.
struct alignas(64) Run {
    int first_seed = 0, count = 0;  // generator state at its start, its length
    int evaluated = 0;              // subsets evaluated: count, or fewer when it ended the pass
    int last_seed = 0, end_seed = 0;  // state before its last subset evaluated, and after it
    bool counted = false;           // a subset of it reached the count (counted or pruned)
    bool counted_last = false;      // ... and it was the run's last subset evaluated
    bool counted_pruned = false;    // ... and that subset was pruned
    int counted_seed = 0;           // state before that subset
    int nsin = 0, nbest = 0;
    bool improved = false;          // nbest fell below the beat the run started with
    Ending ending = Ending::none;
    Vec<double> best;
};

// The best counts the runs of a round have found so far, shared by lanes on
// threads while they evaluate the round. A run may prune against an earlier
// run's best, and against a later run's best + 1 (a tie goes to the earlier
// subset): the earliest subset of the smallest count is never pruned, so the
// round's merge keeps what it keeps without them.
struct RoundBests {
    std::atomic<int>* best = nullptr;  // one per run of the round; INT_MAX: none yet
    int nruns = 0;
    int run = 0;                       // the run that reads them
    // The count that a subset of this run must beat, its own best being own.
    int beat(int own) const;
    void found(int count) const;
};

// Evaluates the run's subsets in order in w, pruning against beat, the best
// count of the earlier rounds, and then against the run's own best (and the
// other runs' bests, when shared); with radix, their lines ordered so (see
// separation_along_line).
void evaluate_run(Run& run, const SearchRows& rows, const SearchWork& w, int nu, int np,
                  double eps, bool prune, int beat, const RoundBests& shared = RoundBests{},
                  bool radix = false);

// A run's evaluation, as a lane is given it.
struct RunJob {
    const SearchRows* rows;
    int nu, np;
    double eps;
    bool prune;
    int beat;
    bool radix = false;  // where no one reads the work arrays after the pass
};

// Runs in one round for each lane: enough that lanes finishing early find
// more work.
constexpr int runs_per_lane = 4;

// Lanes beyond the calling thread's: they hold their own work arrays, sized
// for the pass before it starts, and evaluate runs at the same time.
struct Lanes {
    virtual int count() const = 0;  // lanes, the calling thread's included
    // Storage for the runs of a round (runs_per_lane per lane), each with its
    // best direction sized for np, and np integers of scratch.
    virtual Run* runs(int np) = 0;
    virtual Vec<int> scratch() = 0;
    // Evaluates runs[0..nruns), the calling thread in `own`; a run that ends
    // the pass keeps the lanes from starting a later run. Returns the number
    // of runs evaluated, all of them in order up to the first that ended.
    virtual int evaluate(Run* runs, int nruns, const RunJob& job, const SearchWork& own) = 0;
    // Work outside the runs: body(c, lane) for each chunk c in 0..nchunks-1,
    // lane below threads(), each chunk once and in no fixed order, on this
    // process's threads (unless they have none: then in order on the
    // calling thread, lane 0).
    virtual int threads() const { return 1; }
    virtual void for_chunks(int nchunks, const std::function<void(int, int)>& body)
    {
        for (int c = 0; c < nchunks; ++c) body(c, 0);
    }
    virtual ~Lanes() = default;
};

// How a search pass runs. The exported routines take the defaults (quorv_
// prunes too): one lane in the caller's work arrays, one run of every
// subset. The R function adds lanes and a call between rounds, which may
// stop the pass.
// Asked during a long step whether to stop (an interrupt came).
using Poll = bool (*)();
// Thrown by a step whose Poll said stop.
struct Stopped {};

struct Pass {
    bool prune = false;     // skip the ordering of subsets that provably cannot improve
    bool announce = true;   // print the message of dimension 1
    bool literal = false;   // merge duplicates step by step too (the R function's reference steps)
    // The work arrays end as one lane without pruning leaves them; without
    // it (the R function, which reads none of them) only a collapse is handed
    // on: EVEC, JSAMP and the subset's moments for the reduction.
    bool keep_work = true;
    Lanes* lanes = nullptr;
    bool (*between_rounds)(void* context, long long done, long long total) = nullptr;
    void* context = nullptr;
    bool* stopped = nullptr;  // set when between_rounds said stop
    Poll poll = nullptr;      // the merge's and the standardisation's; Stopped when it says so
    bool merge_space = false; // the merge may allocate (the R function's entries, never the routines)
    // Rows the search may read but not write (the caller's): before a
    // reduction rewrites them, writable_rows(rows_owner) gives a copy to write.
    Mat<double> (*writable_rows)(void* rows_owner) = nullptr;
    void* rows_owner = nullptr;
};
Pass literal_pass();
Pass fast_pass();

// The search pass, whatever its lanes: runs of consecutive subsets merged in
// order (a strict improvement is kept, so the earliest subset of the smallest
// count wins; the first count of 0 or collapse ends the pass). On return NBEST,
// NSIN, DIR and the first NU (or NGROUP) entries of every work array in w are
// those of one lane going through the subsets without pruning; after a
// collapse w.evec holds the collapsing subset's eigenvectors.
void dep(const SearchRows& rows, const SearchWork& w, int nu, int np, int ndir, double eps,
         int& nbest, int& nsin, const Pass& pass = Pass{}, SearchObserver* observer = nullptr);

// Driver: search passes in the working dimension npcur, a reduction of xu
// (rows 1..nu, columns 1..npcur) after each collapse.
void rdepth(Mat<double> xu, Vec<const int> mult, Vec<const int> isign, Vec<const double> xscale,
            Vec<double> dir, const SearchWork& w, int nu, int np, int& np1, int& npcur,
            int& ndir, double eps, int& nbest, int& nsin, const Pass& pass,
            SearchObserver* observer = nullptr);

} // namespace quorvane

#endif
