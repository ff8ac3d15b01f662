// Random-subset direction search: the normal of the hyperplane through each
// drawn subset of np distinct rows is a direction, and the rows are counted
// along it. One pass loop serves every caller: the subsets go out in runs of
// consecutive subsets, each run to one lane with the generator state at its
// start, and the runs come back merged in subset order. With one lane and
// one run this is the plain loop over the subsets.
//
// A lane prunes against the best count of the earlier rounds and then of its
// own earlier subsets, both of which come before its subsets in the order of
// the search, so a subset it skips could never have been kept; merging the
// runs in order then gives what one lane going through the subsets would.
// Lanes on threads also prune against the other runs of the round as they
// go: an earlier run's best, a later run's best + 1.
#include "../fp_strict.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "../exports.h"
#include "search.h"

namespace quorvane {

namespace {

// The largest subset the generator can complete: it yields at most 65536
// different row numbers.
constexpr int max_subset = 65536;

// Whether the pruning bound holds for these rows: labels 0 or 1 from signs
// -1, 0, +1, positive weights, total weight within 32 bits.
bool prunable(const SearchRows& rows, int nu)
{
    std::int64_t total = 0;
    for (int i = 1; i <= nu; ++i) {
        if (rows.isign(i) < -1 || rows.isign(i) > 1 || rows.mult(i) < 1) return false;
        total += rows.mult(i);
    }
    return total <= INT32_MAX;
}

// Starts a pass: NBEST = the total weight; true when subsets can be drawn.
bool start_pass(const SearchRows& rows, int nu, int np, int ndir, int& nbest)
{
    nbest = 0;
    for (int i = 1; i <= nu; ++i) nbest = add32(nbest, rows.mult(i));
    // Without a subset of np distinct rows to draw, no direction is evaluated.
    return ndir > 0 && np >= 1 && nu >= np && np <= max_subset;
}

} // namespace

namespace {

// A subset drawn ahead of its line: the generator state before and after
// it, whether it has a direction, and the result when it has none.
struct Drawn {
    int seed_before, seed_after;
    bool directed;
    SubsetResult result;
};

// How many subsets a lane draws before projecting their lines in one pass:
// several where the rows are too many to stay in the caches between lines
// (one pass then reads them once for every line), one where its work arrays
// have no room for more.
int lines_at_once(const SearchWork& w, int nu, int np)
{
    const bool large = static_cast<double>(nu) * np >= 131072;  // 1 MB of rows
    return w.lines.line && large ? w.lines.count : 1;
}

// Draws the next k subsets from seed; with batched, each direction found is
// copied to the room for lines, in order. Returns how many have one.
int draw_subsets(const SearchRows& rows, const SearchWork& w, int nu, int np, double eps,
                 int& seed, int k, bool batched, Drawn* drawn)
{
    Mat<const double> evec = square<const double>(w.evec, np);
    int lines = 0;
    for (int s = 0; s < k; ++s) {
        drawn[s].seed_before = seed;
        drawn[s].directed = subset_direction(rows, w, nu, np, eps, seed, drawn[s].result);
        drawn[s].seed_after = seed;
        if (batched && drawn[s].directed) {
            double* v = w.lines.direction + lines * w.lines.direction_stride;
            for (int j = 1; j <= np; ++j) v[j - 1] = evec(j, 1);
            ++lines;
        }
    }
    return lines;
}

// A subset's result e (direction: its normal) taken into the run, in subset
// order; true when it ends the run.
bool take_subset(Run& run, const Drawn& d, const SubsetResult& e, const double* direction,
                 int np)
{
    run.last_seed = d.seed_before;
    ++run.evaluated;
    run.end_seed = d.seed_after;
    run.nsin = add32(run.nsin, e.degenerate);
    run.counted_last = false;
    if (e.fate == Fate::collapsed) {
        run.ending = Ending::collapse;
        return true;
    }
    if (e.fate == Fate::dropped) return false;
    run.counted = run.counted_last = true;
    run.counted_pruned = e.fate == Fate::pruned;
    run.counted_seed = run.last_seed;
    if (e.fate == Fate::counted && e.nmin < run.nbest) {
        run.nbest = e.nmin;
        run.improved = true;
        for (int j = 1; j <= np; ++j) run.best(j) = direction[j - 1];
        if (e.nmin == 0) {
            run.ending = Ending::zero;
            return true;
        }
    }
    return false;
}

} // namespace

int RoundBests::beat(int own) const
{
    int least = own;
    for (int r = 0; r < nruns; ++r) {
        const int b = best[r].load(std::memory_order_relaxed);
        if (r < run && b < least) least = b;
        if (r > run && b < INT_MAX && b + 1 < least) least = b + 1;
    }
    return least;
}

void RoundBests::found(int count) const
{
    if (best) best[run].store(count, std::memory_order_relaxed);
}

void evaluate_run(Run& run, const SearchRows& rows, const SearchWork& w, int nu, int np,
                  double eps, bool prune, int beat, const RoundBests& shared, bool radix)
{
    run.evaluated = 0;
    run.counted = run.counted_last = run.counted_pruned = false;
    run.nsin = 0;
    run.nbest = beat;
    run.improved = false;
    run.ending = Ending::none;
    Mat<const double> evec = square<const double>(w.evec, np);
    const int batch = lines_at_once(w, nu, np);
    // A batch's subsets are drawn, then their lines projected, then taken in
    // order as one subset after another: the draws and the lines use arrays
    // the counts do not, so each subset's result is what it would be alone.
    // A subset that ends the run is evaluated again, so that w holds what it
    // would after that subset alone.
    int seed = run.first_seed;
    while (run.evaluated < run.count) {
        const int k = std::min(batch, run.count - run.evaluated);
        Drawn drawn[max_lines];
        const int lines = draw_subsets(rows, w, nu, np, eps, seed, k, batch > 1, drawn);
        bool collapsed[max_lines];
        double ranges[2 * max_lines];
        double* range = prune ? ranges : nullptr;
        if (batch == 1 && drawn[0].directed)
            collapsed[0] = project(rows.xu, nu, np, evec.col(1), w.proj, eps, range);
        else if (lines > 0)
            project_lines(rows.xu, nu, np, w.lines.direction, w.lines.direction_stride, lines,
                          w.lines.line, w.lines.line_stride, eps, collapsed, range);
        for (int s = 0, line = 0; s < k; ++s) {
            SubsetResult e = drawn[s].result;
            const double* direction = &evec(1, 1);
            const int beat_before = run.nbest;
            if (drawn[s].directed) {
                SearchWork on_line = w;
                if (batch > 1) {
                    on_line.proj = vec(w.lines.line + line * w.lines.line_stride, w.proj.n);
                    direction = w.lines.direction + line * w.lines.direction_stride;
                }
                const int against = shared.best ? shared.beat(run.nbest) : run.nbest;
                e = line_result(rows, on_line, nu, collapsed[line], ranges + 2 * line, prune,
                                against, e, radix);
                ++line;
            }
            const bool ends = take_subset(run, drawn[s], e, direction, np);
            if (run.nbest < beat_before) shared.found(run.nbest);
            if (!ends) continue;
            if (batch > 1) {
                int again = drawn[s].seed_before;
                evaluate_subset(rows, w, nu, np, eps, again, prune, beat_before);
            }
            return;
        }
    }
}

namespace {

// The last subset of the merged runs that reached the count, and the last one
// drawn: what the work arrays of one lane without pruning would hold.
struct LastSubsets {
    bool drawn = false, counted = false, counted_pruned = false, drawn_after_counted = false;
    int drawn_seed = 0, counted_seed = 0;

    void merge(const Run& run)
    {
        if (run.evaluated == 0) return;
        drawn = true;
        drawn_seed = run.last_seed;
        if (run.counted) {
            counted = true;
            counted_seed = run.counted_seed;
            counted_pruned = run.counted_pruned;
            drawn_after_counted = !run.counted_last;
        } else {
            drawn_after_counted = counted;
        }
    }
};

// Leaves in w what one lane without pruning leaves there: when another lane
// evaluated the last subsets, or this one pruned the last subset that reached
// the count, those subsets are evaluated again in w, in their order. Without
// keep_work only a collapse found in another lane is evaluated again (one
// lane finds it in w, and a collapsing subset is never pruned).
void settle_work(const LastSubsets& last, bool one_lane, bool keep_work, bool collapsed,
                 const SearchRows& rows, const SearchWork& w, int nu, int np, double eps)
{
    int seed;
    if (!keep_work) {
        if (collapsed && !one_lane) {
            seed = last.drawn_seed;
            evaluate_subset(rows, w, nu, np, eps, seed, false, 0);
        }
        return;
    }
    if (one_lane && !last.counted_pruned) return;
    if (last.counted) {
        seed = last.counted_seed;
        evaluate_subset(rows, w, nu, np, eps, seed, false, 0);
    }
    if (last.drawn && (!last.counted || last.drawn_after_counted)) {
        seed = last.drawn_seed;
        evaluate_subset(rows, w, nu, np, eps, seed, false, 0);
    }
}

// An improvement kept: the observer sees the direction as found, then
// DIR = direction / XSCALE (best may be DIR itself) and NBEST = count.
void keep_direction(const SearchRows& rows, int np, Vec<const double> best, int count,
                    int& nbest, SearchObserver* observer)
{
    if (observer) observer->improved(best, count);
    for (int j = 1; j <= np; ++j) rows.dir(j) = best(j) / rows.xscale(j);
    nbest = count;
}

// Lays out the next round: consecutive runs of per_run subsets (fewer at the
// end), the first from seed. The states at the later runs' starts come from
// drawing the earlier runs' subsets into scratch; the last run's end state is
// known once it has been evaluated. Returns the number of runs; runs are
// numbered from 0 within a round.
int plan_round(Run* runs, int nruns, int per_run, long long left, int seed, int nu, int np,
               Vec<int> scratch)
{
    int planned = 0;
    for (; planned < nruns && left > 0; ++planned) {
        Run& run = runs[planned];
        run.count = static_cast<int>(left < per_run ? left : per_run);
        run.first_seed = seed;
        left -= run.count;
        if (planned + 1 < nruns && left > 0)
            for (int t = 0; t < run.count; ++t) draw_subset(seed, nu, np, scratch);
    }
    return planned;
}

// Rounds grow while their runs are short of run_work units: a subset's work
// is the rows it projects and counts, nu (np + 1), and its decomposition,
// np^3. Between rounds interrupts are looked for and progress is shown, and
// lanes share out the subsets run by run; sizing rounds by work, not by a
// clock, keeps the rounds, and so every lane's runs, the same on every
// machine.
constexpr double run_work = 1 << 24;

double subset_work(index_t nu, int np)
{
    return static_cast<double>(nu) * (np + 1) + static_cast<double>(np) * np * np;
}

// A batch of lines stays within batch_work units (eight lines at 10^6 x 20,
// four at 10^7 x 5), so that a round of one run does not keep interrupts
// waiting.
constexpr double batch_work = 1 << 28;

// Runs start at two subsets, or at a whole batch of lines: a run shorter
// than its batch would read the rows once for each of its few lines. (The
// room for lines was sized for at least these rows and columns, so a batch
// stays within batch_work.)
int first_run_length(const SearchWork& w, int nu, int np)
{
    return std::max(2, lines_at_once(w, nu, np));
}

} // namespace

int lines_room(index_t n, int p)
{
    const double fit = std::floor(batch_work / subset_work(n > 0 ? n : 1, p > 0 ? p : 1));
    return fit >= max_lines ? max_lines : fit > 2.0 ? static_cast<int>(fit) : 2;
}

void dep(const SearchRows& rows, const SearchWork& w, int nu, int np, int ndir, double eps,
         int& nbest, int& nsin, const Pass& pass, SearchObserver* observer)
{
    if (!start_pass(rows, nu, np, ndir, nbest)) return;
    RunJob job{&rows, nu, np, eps, pass.prune && prunable(rows, nu), 0};
    job.radix = !pass.keep_work;

    // Without lanes one run takes every subset, its best direction kept in DIR
    // until the merge divides it by the scales.
    Run single;
    single.best = rows.dir.head(np);
    const int nlanes = pass.lanes ? pass.lanes->count() : 1;
    Run* runs = pass.lanes ? pass.lanes->runs(np) : &single;
    const int per_round = nlanes > 1 ? runs_per_lane * nlanes : 1;
    const bool in_rounds = pass.lanes || pass.between_rounds;
    int per_run = in_rounds ? first_run_length(w, nu, np) : ndir;

    // Work arrays kept as one lane leaves them are left subset by subset.
    SearchWork one_at_a_time = w;
    if (pass.keep_work) one_at_a_time.lines = Lines{};

    LastSubsets last;
    int seed = 0;
    long long done = 0;
    while (done < ndir) {
        RunJob round = job;
        round.beat = nbest;
        int nruns = plan_round(runs, per_round, per_run, ndir - done, seed, nu, np,
                               pass.lanes ? pass.lanes->scratch() : Vec<int>{});
        int evaluated = 1;
        if (pass.lanes)
            evaluated = pass.lanes->evaluate(runs, nruns, round, w);
        else
            evaluate_run(runs[0], rows, one_at_a_time, nu, np, eps, round.prune, round.beat,
                         RoundBests{}, round.radix);
        for (int i = 0; i < evaluated; ++i) {
            const Run& run = runs[i];
            nsin = add32(nsin, run.nsin);
            last.merge(run);
            if (run.improved && run.nbest < nbest)
                keep_direction(rows, np, run.best, run.nbest, nbest, observer);
            if (run.ending == Ending::collapse) nsin = -1;
            if (run.ending != Ending::none) {
                settle_work(last, nlanes == 1, pass.keep_work, run.ending == Ending::collapse,
                            rows, w, nu, np, eps);
                return;
            }
            done += run.count;
        }
        seed = runs[nruns - 1].end_seed;
        if (in_rounds && per_run * subset_work(nu, np) < run_work && per_run < (1 << 16))
            per_run *= 2;
        if (pass.between_rounds && !pass.between_rounds(pass.context, done, ndir)) {
            if (pass.stopped) *pass.stopped = true;
            return;
        }
    }
    settle_work(last, nlanes == 1, pass.keep_work, false, rows, w, nu, np, eps);
}

Pass literal_pass()
{
    Pass pass;
    pass.literal = true;
    return pass;
}

Pass fast_pass()
{
    Pass pass;
    pass.prune = true;
    return pass;
}

} // namespace quorvane

using namespace quorvane;

extern "C" void dep_(QUORVANE_PARAMETERS(dep))
{
    const index_t n = extent(*N), k = extent(*NP);
    SearchRows rows{mat(XU, n, n, k), vec(MULT, n), vec(ISIGN, n), vec(XSCALE, k), vec(DIR, k)};
    SearchWork w = work_from_arguments(n, *NP, JSAMP, WORK, ISIGNC, PROJ, EVEC, EVAL, COV, XMEAN,
                                       ISTKLO, ISTKHI, TVAL, IRESP, IWT, NPOSG, NTOTG, IDX,
                                       NCUM0, NCUM1);
    dep(rows, w, *NU, *NP, *NDIR, *EPS, *NBEST, *NSIN);
}
