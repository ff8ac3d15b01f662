// Threads share the rows (read only) and draw nothing themselves: the pass
// lays out each round's runs with their generator states, and the threads
// take the runs in order, each into its own work arrays.
#include "fp_strict.h"

#include <atomic>
#include <climits>
#include <exception>
#include <mutex>
#include <thread>

#include "threads.h"

namespace quorvane {

ThreadLanes::ThreadLanes(int threads, index_t n, int p) : p_(p > 0 ? p : 1)
{
    const int lanes = threads > 1 ? threads : 1;
    const index_t nd = work_doubles(n, p), ni = work_ints(n, p);
    doubles_.reset(new double[static_cast<size_t>(nd * (lanes - 1)) + 1]);
    ints_.reset(new int[static_cast<size_t>(ni * (lanes - 1)) + 1]);
    for (int l = 0; l + 1 < lanes; ++l)
        work_.push_back(carve_work(doubles_.get() + l * nd, ints_.get() + l * ni, n, p));
    runs_.resize(static_cast<size_t>(runs_per_lane) * lanes);
    best_.assign(runs_.size() * static_cast<size_t>(p_), 0.0);
    scratch_.assign(static_cast<size_t>(p_), 0);
}

Run* ThreadLanes::runs(int np)
{
    for (size_t i = 0; i < runs_.size(); ++i)
        runs_[i].best = vec(best_.data() + i * p_, extent(np < p_ ? np : p_));
    return runs_.data();
}

int ThreadLanes::evaluate(Run* runs, int nruns, const RunJob& job, const SearchWork& own)
{
    // threads take the runs in order; none starts a run after one that ended the pass
    std::atomic<int> next{0}, end{nruns};
    if (bests_.size() < static_cast<size_t>(nruns)) bests_ = std::vector<std::atomic<int>>(nruns);
    for (int i = 0; i < nruns; ++i) bests_[i].store(INT_MAX);
    auto work = [&](const SearchWork& w) {
        for (int i; (i = next.fetch_add(1)) < end.load();) {
            const RoundBests shared{bests_.data(), nruns, i};
            evaluate_run(runs[i], *job.rows, w, job.nu, job.np, job.eps, job.prune, job.beat,
                         shared, job.radix);
            if (runs[i].ending != Ending::none)
                for (int e = end.load(); i + 1 < e && !end.compare_exchange_weak(e, i + 1);) {}
        }
    };
    std::vector<std::thread> threads;
    try {
        threads.reserve(work_.size());
        for (size_t l = 0; l < work_.size() && static_cast<int>(l) + 1 < nruns; ++l)
            threads.emplace_back(work, std::cref(work_[l]));
    } catch (...) {
        // no further thread: those started and the calling one share the runs
    }
    work(own);
    for (auto& t : threads) t.join();
    return end.load();
}

void for_chunks_in_lanes(int nchunks, int threads, const std::function<void(int, int)>& body)
{
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr first;  // the first exception of a chunk, set once
    std::mutex guard;
    auto work = [&](int lane) {
        for (int c; !failed.load() && (c = next.fetch_add(1)) < nchunks;) {
            try {
                body(c, lane);
            } catch (...) {
                std::lock_guard<std::mutex> lock(guard);
                if (!first) first = std::current_exception();
                failed.store(true);
            }
        }
    };
    std::vector<std::thread> started;
    try {
        for (int t = 1; t < threads && t < nchunks; ++t) started.emplace_back(work, t);
    } catch (...) {
        // no further thread: those started and the calling one share the chunks
    }
    work(0);
    for (auto& t : started) t.join();  // every thread, on every path
    if (first) std::rethrow_exception(first);
}

void for_chunks(int nchunks, int threads, const std::function<void(int)>& body)
{
    for_chunks_in_lanes(nchunks, threads, [&body](int c, int) { body(c); });
}

void ThreadLanes::for_chunks(int nchunks, const std::function<void(int, int)>& body)
{
    for_chunks_in_lanes(nchunks, count(), body);
}

} // namespace quorvane
