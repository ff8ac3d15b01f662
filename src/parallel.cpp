// Threads share the rows (read only) and draw nothing themselves: the calling
// thread draws the subsets of each round in order and hands every thread a
// run of consecutive subsets with the generator state at its start. Each
// thread prunes against the best count of the earlier rounds and of its own
// earlier subsets, both of which come before its subsets in the order of the
// search, so a subset it skips could never have been kept. Merging the runs
// in order then gives what one thread going through the subsets would give:
// the first subset with the smallest count wins, and the first count of 0 or
// collapse ends the pass.
#include "fp_strict.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "parallel.h"

namespace quorvane {

namespace {
constexpr int no_ending = 0, zero = 1, collapse = 2;
}  // namespace

void ParallelSearch::Lane::reserve(index_t n, int p)
{
    if (callers) return;
    size_t k = p > 0 ? p : 1, rows = n > 0 ? n : 1;
    for (auto* v : {&work, &eval, &xmean}) v->assign(k, 0.0);
    for (auto* v : {&evec, &cov}) v->assign(k * k, 0.0);
    for (auto* v : {&proj, &tval}) v->assign(rows, 0.0);
    jsamp.assign(k, 0);
    for (auto* v : {&isignc, &stklo, &stkhi, &iresp, &iwt, &nposg, &ntotg, &idx, &ncum0, &ncum1})
        v->assign(rows, 0);
}

SearchArrays ParallelSearch::Lane::arrays(const SearchArrays& shared)
{
    SearchArrays s = shared;
    s.dir = nullptr;
    if (callers) return s;
    s.jsamp = jsamp.data();
    s.work = work.data();
    s.isignc = isignc.data();
    s.proj = proj.data();
    s.evec = evec.data();
    s.eval = eval.data();
    s.cov = cov.data();
    s.xmean = xmean.data();
    s.istklo = stklo.data();
    s.istkhi = stkhi.data();
    s.tval = tval.data();
    s.iresp = iresp.data();
    s.iwt = iwt.data();
    s.nposg = nposg.data();
    s.ntotg = ntotg.data();
    s.idx = idx.data();
    s.ncum0 = ncum0.data();
    s.ncum1 = ncum1.data();
    return s;
}

// Evaluates the run's subsets in order, pruning against `beat`, the best
// count of the earlier rounds, and then against the run's own best.
void ParallelSearch::Lane::run(Run& r, const SearchArrays& shared, int nu, int np, double eps,
                               bool prune, int beat)
{
    SearchArrays s = arrays(shared);
    int seed = r.first_seed;
    r.nsin = 0;
    r.improved = false;
    r.ending = no_ending;
    r.nbest = beat;
    for (int t = 0; t < r.count; ++t) {
        SubsetResult e = evaluate_subset(s, nu, np, eps, seed, prune, r.nbest);
        r.nsin = add32(r.nsin, e.degenerate);
        if (e.fate == Fate::collapsed) {
            r.ending = collapse;
            r.evec.assign(s.evec, s.evec + static_cast<size_t>(np) * np);
            return;
        }
        if (e.fate == Fate::counted && e.nmin < r.nbest) {
            r.nbest = e.nmin;
            r.improved = true;
            r.best.assign(s.evec, s.evec + np);
            if (e.nmin == 0) {
                r.ending = zero;
                return;
            }
        }
    }
}

void ParallelSearch::reserve(index_t n, int p)
{
    lanes.resize(threads > 0 ? threads : 1);
    lanes[0].callers = true;
    for (Lane& lane : lanes) lane.reserve(n, p);
    runs.resize(4 * lanes.size());
}

namespace {

void run_parallel(void* context, const SearchArrays& s, int nu, int np, int ndir, double eps,
                  int& nbest, int& nsin, SearchObserver* observer)
{
    auto& ps = *static_cast<ParallelSearch*>(context);
    if (!start_pass(s, nu, np, ndir, nbest)) return;
    const bool prune = prunable(s, nu);
    const int nlanes = static_cast<int>(ps.lanes.size());
    std::vector<int> scratch(np);
    int seed = 0;
    long long done = 0;
    int per_run = 2;
    while (done < ndir) {
        auto start = std::chrono::steady_clock::now();
        // consecutive runs of subsets, each with the generator state at its start
        int used = 0, active = 0;
        for (ParallelSearch::Run& run : ps.runs) {
            long long left = ndir - done - used;
            run.count = static_cast<int>(std::min<long long>(per_run, std::max(0LL, left)));
            run.first_seed = seed;
            for (int t = 0; t < run.count; ++t) draw_subset(seed, nu, np, vec(scratch.data()));
            used += run.count;
            if (run.count > 0) ++active;
        }
        // threads take the runs in order; none starts a run after one that ended the pass
        const int beat = nbest;
        std::atomic<int> next{0}, end{active};
        auto work = [&](int l) {
            for (int i; (i = next.fetch_add(1)) < end.load();) {
                ParallelSearch::Run& run = ps.runs[i];
                ps.lanes[l].run(run, s, nu, np, eps, prune, beat);
                if (run.ending != no_ending)
                    for (int e = end.load(); i + 1 < e && !end.compare_exchange_weak(e, i + 1);) {}
            }
        };
        std::vector<std::thread> workers;
        workers.reserve(nlanes);
        for (int l = 1; l < nlanes && l < active; ++l) {
            try {
                workers.emplace_back(work, l);
            } catch (...) {
                break;  // no further thread: the others share the runs
            }
        }
        work(0);
        for (auto& w : workers) w.join();

        for (int i = 0; i < end.load(); ++i) {
            ParallelSearch::Run& run = ps.runs[i];
            nsin = add32(nsin, run.nsin);
            if (run.improved && run.nbest < nbest)
                keep_direction(s, np, run.best.data(), run.nbest, nbest, observer);
            if (run.ending == zero) return;
            if (run.ending == collapse) {
                nsin = -1;
                std::memcpy(s.evec, run.evec.data(), sizeof(double) * np * np);
                return;
            }
        }
        done += used;
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < 0.05 && per_run < (1 << 16)) per_run *= 2;
        if (ps.between_rounds && !ps.between_rounds(ps.context, done, ndir)) {
            ps.stopped = true;
            return;
        }
    }
}

} // namespace

Pass ParallelSearch::pass() { return Pass{&run_parallel, this, false, false}; }

} // namespace quorvane
