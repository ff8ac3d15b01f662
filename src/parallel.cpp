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
    size_t k = p > 0 ? p : 1, rows = n > 0 ? n : 1;
    for (auto* v : {&work, &eval, &xmean, &best}) v->assign(k, 0.0);
    for (auto* v : {&evec, &cov}) v->assign(k * k, 0.0);
    for (auto* v : {&proj, &tval}) v->assign(rows, 0.0);
    jsamp.assign(k, 0);
    for (auto* v : {&isignc, &iresp, &iwt, &nposg, &ntotg, &idx, &ncum0, &ncum1})
        v->assign(rows, 0);
    stklo.assign(rows, 0);
    stkhi.assign(rows, 0);
}

SearchArrays ParallelSearch::Lane::arrays(const SearchArrays& shared)
{
    SearchArrays s = shared;
    s.jsamp = jsamp.data();
    s.work = work.data();
    s.isignc = isignc.data();
    s.proj = proj.data();
    s.evec = evec.data();
    s.eval = eval.data();
    s.cov = cov.data();
    s.xmean = xmean.data();
    s.dir = nullptr;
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

// Evaluates the lane's subsets in order, pruning against `beat`, the best
// count of the earlier rounds, and then against its own best.
void ParallelSearch::Lane::run(const SearchArrays& shared, int nu, int np, double eps, bool prune,
                               int beat)
{
    SearchArrays s = arrays(shared);
    int seed = first_seed;
    nsin = 0;
    improved = false;
    ending = no_ending;
    nbest = beat;
    for (int t = 0; t < count; ++t) {
        SubsetResult r = evaluate_subset(s, nu, np, eps, seed, prune, nbest);
        nsin = add32(nsin, r.degenerate);
        if (r.fate == Fate::collapsed) {
            ending = collapse;
            return;
        }
        if (r.fate == Fate::counted && r.nmin < nbest) {
            nbest = r.nmin;
            improved = true;
            std::memcpy(best.data(), s.evec, sizeof(double) * np);
            if (r.nmin == 0) {
                ending = zero;
                return;
            }
        }
    }
}

void ParallelSearch::reserve(index_t n, int p)
{
    lanes.resize(threads > 0 ? threads : 1);
    for (Lane& lane : lanes) lane.reserve(n, p);
}

namespace {

// Steps the generator over one subset without evaluating it.
void skip_subset(int& seed, int nu, int np, int* jsamp)
{
    jsamp[0] = draw_row(seed, nu);
    for (int j = 1; j < np;) {
        int c = draw_row(seed, nu);
        bool repeat = false;
        for (int m = 0; m < j; ++m) repeat = repeat || jsamp[m] == c;
        if (!repeat) jsamp[j++] = c;
    }
}

void run_parallel(void* context, const SearchArrays& s, int nu, int np, int ndir, double eps,
                  int& nbest, int& nsin, SearchObserver* observer)
{
    auto& ps = *static_cast<ParallelSearch*>(context);
    nbest = 0;
    for (int i = 0; i < nu; ++i) nbest = add32(nbest, s.mult[i]);
    if (ndir <= 0 || np < 1 || nu < np || np > max_subset) return;
    const bool prune = prunable(s, nu);
    const int nlanes = static_cast<int>(ps.lanes.size());
    std::vector<int> scratch(np);
    int seed = 0;
    long long done = 0;
    int per_lane = 4;
    while (done < ndir) {
        auto start = std::chrono::steady_clock::now();
        // hand out consecutive runs of subsets, each with its starting state
        int used = 0;
        for (int l = 0; l < nlanes; ++l) {
            ParallelSearch::Lane& lane = ps.lanes[l];
            long long left = ndir - done - used;
            lane.count = static_cast<int>(std::min<long long>(per_lane, std::max(0LL, left)));
            lane.first_seed = seed;
            for (int t = 0; t < lane.count; ++t) skip_subset(seed, nu, np, scratch.data());
            used += lane.count;
        }
        // a lane whose thread cannot be started runs on this thread instead
        std::vector<std::thread> workers;
        workers.reserve(nlanes);
        std::vector<char> here(nlanes, 0);
        here[0] = 1;
        const int beat = nbest;
        for (int l = 1; l < nlanes; ++l) {
            if (ps.lanes[l].count == 0) continue;
            try {
                workers.emplace_back([&, l] { ps.lanes[l].run(s, nu, np, eps, prune, beat); });
            } catch (...) {
                here[l] = 1;
            }
        }
        for (int l = 0; l < nlanes; ++l)
            if (here[l]) ps.lanes[l].run(s, nu, np, eps, prune, beat);
        for (auto& w : workers) w.join();

        for (int l = 0; l < nlanes; ++l) {
            ParallelSearch::Lane& lane = ps.lanes[l];
            if (lane.count == 0) break;
            nsin = add32(nsin, lane.nsin);
            if (lane.improved && lane.nbest < nbest) {
                for (int j = 0; j < np; ++j) s.dir[j] = lane.best[j] / s.xscale[j];
                nbest = lane.nbest;
                if (observer) observer->improved(lane.best.data(), np, nbest);
            }
            if (lane.ending == zero) return;
            if (lane.ending == collapse) {
                nsin = -1;
                std::memcpy(s.evec, lane.evec.data(), sizeof(double) * np * np);
                return;
            }
        }
        done += used;
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < 0.02 && per_lane < (1 << 16)) per_lane *= 2;
        if (ps.between_rounds && !ps.between_rounds(ps.context, done, ndir)) {
            ps.stopped = true;
            return;
        }
    }
}

}  // namespace

Pass ParallelSearch::pass() { return Pass{&run_parallel, this, false, false}; }

}  // namespace quorvane
