// Merging of duplicate observations into distinct rows with multiplicities.
// Every candidate is compared with the reference row itself, never with a row
// it absorbed, so the test does not chain; a row joins the earliest reference
// row that matches it.
#include "../fp_strict.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "../exports.h"
#include "prep.h"

namespace quorvane {

namespace {

// Counts the merge's steps (rows, comparisons) and asks the poll every 2^16
// of them whether to stop: Stopped then ends the merge, within milliseconds
// of an interrupt at any size.
class Ticker {
public:
    explicit Ticker(Poll poll) : poll_(poll) {}
    void operator()(std::uint64_t steps = 1)
    {
        steps_ += steps;
        if (steps_ < next_) return;
        next_ = steps_ + 0x10000u;
        if (poll_ && poll_()) throw Stopped{};
    }

private:
    Poll poll_;
    std::uint64_t steps_ = 0, next_ = 0x10000u;
};

// order[0..m) sorted by `before`, a strict weak order: blocks of 2^18 by
// std::sort, then merged pairwise through `scratch` (m entries), the ticker
// told of every block and every merged entry. A tick inside std::sort's
// comparisons would slow them by a tenth; here it costs nothing measurable.
// Where `before` is a total order this is the one order std::sort gives.
template <class T, class Before>
void sort_ticking(T* order, int m, const Before& before, Ticker& tick, T* scratch)
{
    constexpr int block = 1 << 18;
    for (int lo = 0; lo < m; lo += block) {
        const int hi = std::min(m, lo + block);
        std::sort(order + lo, order + hi, before);
        tick(static_cast<std::uint64_t>(hi - lo));
    }
    T *from = order, *to = scratch;
    for (int width = block; width < m; width *= 2) {
        for (int lo = 0; lo < m; lo += 2 * width) {
            const int mid = std::min(m, lo + width), hi = std::min(m, lo + 2 * width);
            int i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                to[k++] = before(from[j], from[i]) ? from[j++] : from[i++];
                tick();
            }
            while (i < mid) to[k++] = from[i++];
            while (j < hi) to[k++] = from[j++];
        }
        std::swap(from, to);
    }
    if (from != order) std::copy(from, from + m, order);
}

// order[0..m) sorted by `before`: with scratch (m entries, the R function's
// merge) by sort_ticking, without (the exported routines, which allocate
// nothing) by std::sort in place; where `before` is a total order, the same
// order.
template <class Before>
void sort_rows(int* order, int m, const Before& before, Ticker& tick, int* scratch)
{
    if (scratch) sort_ticking(order, m, before, tick, scratch);
    else std::sort(order, order + m, before);
}

// Rows differ when one column differs by 1e-6 or more; a NaN never differs.
bool rows_differ(Mat<const double> x, int i, int k, int np1)
{
    for (int c = 1; c <= np1; ++c)
        if (std::fabs(x(i, c) - x(k, c)) >= 1e-6) return true;
    return false;
}

// Absorbs row k into reference row i when k is later, still free and a duplicate.
void absorb_if_duplicate(Mat<const double> x, Vec<int> mult, int np1, Vec<int> owner, int i,
                         int k)
{
    if (k <= i || mult(k) <= 0 || rows_differ(x, i, k, np1)) return;
    mult(i) = mult(i) + 1;
    mult(k) = 0;
    if (owner.base) owner(k) = i;
}

// Copies the reference rows down in order of first occurrence, moving their
// multiplicities with them. The rows before the first absorbed one keep
// their places: copied a column at a time, or not at all when xu is x.
int compact(Mat<const double> x, Mat<double> xu, Vec<int> mult, int n, int np1, Vec<int> owner)
{
    int nu = 0;
    while (nu < n && mult(nu + 1) > 0) {
        ++nu;
        if (owner.base) owner(nu) = -nu;  // reference rows: their distinct row, negated
    }
    const int settled = nu;
    if (x.base != xu.base && nu > 0)
        for (int c = 1; c <= np1; ++c) std::copy_n(x.col(c).base, nu, xu.col(c).base);
    // the later reference rows, a column at a time: each column read and
    // written in order, where a row at a time would stride across them all
    for (int c = 1; c <= np1; ++c) {
        const double* from = x.col(c).base;
        double* to = xu.col(c).base;
        for (int k = settled + 1, d = settled; k <= n; ++k)
            if (mult(k) > 0) to[d++] = from[k - 1];
    }
    for (int k = settled + 1; k <= n; ++k) {
        if (mult(k) <= 0) continue;
        ++nu;
        mult(nu) = mult(k);
        if (owner.base) owner(k) = -nu;
    }
    // Absorbed rows still point at their earlier reference row; resolve them
    // from the end, before the reference rows' entries turn positive.
    if (owner.base)
        for (int k = n; k >= 1; --k) {
            int o = owner(k);
            owner(k) = o < 0 ? -o : -owner(o);
        }
    return nu;
}

void start(Vec<int> mult, int n, Vec<int> owner)
{
    for (int i = 1; i <= n; ++i) {
        mult(i) = 1;
        if (owner.base) owner(i) = i;
    }
}

// The two columns whose samples of up to 256 rows hold the most values at
// least 1e-6 apart: the merge sorts on the first, and a wide spread keeps
// its windows short; the second (0 when there is one column) turns most
// rows of a window away without a look at the rest of their row.
struct KeyColumns {
    int first, second;
};
KeyColumns key_columns(Mat<const double> x, int n, int np1)
{
    double sample[256];
    int best = 1, best_distinct = -1, next = 0, next_distinct = -1;
    int step = n / 256 + 1;
    for (int c = 1; c <= np1; ++c) {
        int m = 0;
        for (int i = 1; i <= n && m < 256; i += step)
            if (!std::isnan(x(i, c))) sample[m++] = x(i, c);
        std::sort(sample, sample + m);
        int distinct = m > 0 ? 1 : 0;
        for (int k = 1; k < m; ++k)
            if (!(sample[k] - sample[k - 1] < 1e-6)) ++distinct;
        if (distinct > best_distinct) {
            next = best_distinct >= 0 ? best : 0;
            next_distinct = best_distinct;
            best = c;
            best_distinct = distinct;
        } else if (distinct > next_distinct) {
            next = c;
            next_distinct = distinct;
        }
    }
    return {best, next};
}

// The most entries of positions 0..m of the key order in a row with one
// key value (key_at(p): the key at position p).
template <class KeyAt>
int longest_run(int m, const KeyAt& key_at)
{
    int longest = m > 0 ? 1 : 0;
    for (int a = 0, b = 1; b <= m; ++b) {
        if (b < m && key_at(b) == key_at(a)) continue;
        longest = std::max(longest, b - a);
        a = b;
    }
    return longest;
}

// Whether, in every column, two values are either equal or at least 1e-6
// apart, with no NaN anywhere: then two rows are duplicates exactly when
// they are equal, and the merge can group equal rows. Each column is checked
// in the order of its values, sorted into `order` (n entries of work space).
bool values_equal_or_apart(Mat<const double> x, int n, int np1, int* order, Ticker& tick,
                           int* scratch)
{
    for (int c = 1; c <= np1; ++c) {
        for (int i = 1; i <= n; ++i) {
            if (std::isnan(x(i, c))) return false;
            order[i - 1] = i;
        }
        sort_rows(order, n, [&](int a, int b) { return x(a, c) < x(b, c); }, tick, scratch);
        for (int p = 1; p < n; ++p) {
            const double below = x(order[p - 1], c), above = x(order[p], c);
            if (below != above && !(above - below >= 1e-6)) return false;
        }
    }
    return true;
}

// Rows with the same key, order[lo..hi), are merged by groups of equal rows
// (when values_equal_or_apart holds): the segment is sorted by the rows'
// values, column by column, the row number breaking ties, so that each
// group's first row is its earliest and absorbs the others, as the
// reference rows taken in increasing order would; then it is put back in
// row order.
void absorb_equal_rows(Mat<const double> x, Vec<int> mult, int np1, Vec<int> owner, int* lo,
                       int* hi, Ticker& tick, int* scratch)
{
    auto before = [&](int a, int b) {
        for (int c = 1; c <= np1; ++c)
            if (x(a, c) != x(b, c)) return x(a, c) < x(b, c);
        return a < b;
    };
    const int m = static_cast<int>(hi - lo);
    sort_rows(lo, m, before, tick, scratch);
    for (int* first = lo; first < hi;) {
        int* next = first + 1;
        for (; next < hi && !rows_differ(x, *first, *next, np1); ++next)
            absorb_if_duplicate(x, mult, np1, owner, *first, *next);
        first = next;
    }
    sort_rows(lo, m, std::less<int>(), tick, scratch);
}

// Merging by splitting, for callers that give the merge space of its own.
// Two rows are duplicates only if every column of theirs lies within 1e-6,
// so a set of rows holding every duplicate of its members (a closed set)
// can be merged apart from the rest, its reference rows taken in increasing
// order as over all rows. A closed set splits into closed blocks wherever,
// sorted by one column, two neighbours lie 1e-6 or more apart; where a
// column's windows (its rows within 1e-6 of each other) are short, the rows
// with a neighbour in that window and in a second column form a closed set
// again, and the rest have no duplicate at all. Sets that neither splits
// are merged by windows along the column whose windows are shortest. So
// continuous columns, few-level columns and few-level columns with rounding
// noise all cost O(n log n), where one key column's windows alone would be
// quadratic on the last. No value may be NaN (a NaN never differs).
class SplitMerge {
public:
    SplitMerge(Mat<const double> x, Vec<int> mult, Vec<int> owner, int n, int np1,
               KeyColumns keys, Ticker& tick)
        : x_(x), mult_(mult), owner_(owner), np1_(np1), tick_(tick), rows_(n), keyed_(n),
          spare_(n), by_row_(n), near_(n)
    {
        columns_.push_back(keys.first);
        if (keys.second != 0 && keys.second != keys.first) columns_.push_back(keys.second);
        for (int c = 1; c <= np1; ++c)
            if (c != keys.first && c != keys.second) columns_.push_back(c);
        for (int i = 0; i < n; ++i) rows_[i] = i + 1;
        if (n > 0) pending_.push_back({0, n, -1});
    }

    void run()
    {
        while (!pending_.empty()) {
            const Range r = pending_.back();
            pending_.pop_back();
            merge_range(r);
        }
    }

private:
    static constexpr int few = 32;        // sets this small are compared pair by pair
    static constexpr double apart = 1e-6;
    static constexpr int window_work = 8; // window pairs per row worth a pass
    static constexpr int radix_from = 1 << 16;  // sets this large are sorted by radix
    struct Range {
        int lo, hi, tried;  // positions [lo, hi) of rows_; tried: a column index known not to split
    };
    struct Keyed {
        double key, second;
        int row;
    };

    int size(const Range& r) const { return r.hi - r.lo; }

    // Whether keys a <= b lie within 1e-6: an infinity is within its equal,
    // whose difference is NaN, as rows_differ has it.
    static bool within(double a, double b) { return !(b - a >= apart); }

    // keyed_[lo..hi) from the range's rows along columns_[t], sorted by it
    void sort_along(const Range& r, int t)
    {
        const int c = columns_[t];
        const int c2 = columns_.size() > 1 ? columns_[(t + 1) % columns_.size()] : 0;
        for (int p = r.lo; p < r.hi; ++p) {
            const int row = rows_[p];
            keyed_[p] = {x_(row, c), c2 ? x_(row, c2) : 0.0, row};
        }
        tick_(static_cast<std::uint64_t>(size(r)));
        if (size(r) >= radix_from) radix_sort(keyed_.data() + r.lo, size(r));
        else std::sort(keyed_.data() + r.lo, keyed_.data() + r.hi,
                       [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        for (int p = r.lo; p < r.hi; ++p) rows_[p] = keyed_[p].row;
    }

    // The bits of a key (not NaN) as an unsigned number that orders keys as
    // < does, the two zeros alike.
    static std::uint64_t ordered_bits(double key)
    {
        const double canonical = key + 0.0;  // -0 + 0 is +0
        std::uint64_t u;
        std::memcpy(&u, &canonical, sizeof u);
        return u >> 63 ? ~u : u | std::uint64_t{1} << 63;
    }

    // keyed[0..m) by key: six stable passes of 11 bits from the lowest, each
    // skipped where every key has the same digit. Ties stay in any order:
    // what the merge does with a set of rows depends on their keys and row
    // numbers only.
    void radix_sort(Keyed* keyed, int m)
    {
        constexpr int bits = 11, buckets = 1 << bits, passes = 6;
        std::vector<std::int64_t> counts(static_cast<std::size_t>(passes) * buckets, 0);
        auto digit = [](std::uint64_t u, int d) { return static_cast<int>(u >> (bits * d)) & (buckets - 1); };
        for (int i = 0; i < m; ++i) {
            const std::uint64_t u = ordered_bits(keyed[i].key);
            for (int d = 0; d < passes; ++d) ++counts[static_cast<std::size_t>(d) * buckets + digit(u, d)];
        }
        tick_(static_cast<std::uint64_t>(m));
        Keyed *from = keyed, *to = spare_.data();
        for (int d = 0; d < passes; ++d) {
            std::int64_t* count = counts.data() + static_cast<std::size_t>(d) * buckets;
            if (count[digit(ordered_bits(from[0].key), d)] == m) continue;
            std::int64_t start = 0;
            for (int b = 0; b < buckets; ++b) {
                const std::int64_t here = count[b];
                count[b] = start;
                start += here;
            }
            for (int i = 0; i < m; ++i) to[count[digit(ordered_bits(from[i].key), d)]++] = from[i];
            std::swap(from, to);
            tick_(static_cast<std::uint64_t>(m));
        }
        if (from != keyed) std::copy(from, from + m, keyed);
    }

    // Pairs of the sorted range within 1e-6 along its key (in one sweep:
    // the window's end only moves on).
    std::int64_t window_pairs(const Range& r) const
    {
        std::int64_t pairs = 0;
        for (int p = r.lo, q = r.lo; p < r.hi; ++p) {
            if (q <= p) q = p + 1;
            while (q < r.hi && within(keyed_[p].key, keyed_[q].key)) ++q;
            pairs += q - p - 1;
        }
        return pairs;
    }

    bool windows_short(const Range& r, std::int64_t pairs) const
    {
        return pairs <= static_cast<std::int64_t>(window_work) * size(r);
    }

    void merge_range(const Range& r)
    {
        if (size(r) <= few) return compare_pairs(r);
        int shortest = -1;
        std::int64_t least = -1;
        for (int t = 0; t < static_cast<int>(columns_.size()); ++t) {
            if (t == r.tried) continue;
            sort_along(r, t);
            if (split(r, t)) return;
            const std::int64_t pairs = window_pairs(r);
            if (windows_short(r, pairs)) return keep_neighbours(r);
            if (least < 0 || pairs < least) {
                least = pairs;
                shortest = t;
            }
        }
        if (shortest < 0) shortest = r.tried;  // the one column there is
        sort_along(r, shortest);
        merge_by_windows(r);
    }

    // Splits the sorted range at each gap of 1e-6 or more along its key and
    // takes up each block; false when there is no gap.
    bool split(const Range& r, int t)
    {
        int a = r.lo;
        for (int p = r.lo + 1; p <= r.hi; ++p) {
            if (p < r.hi && within(keyed_[p - 1].key, keyed_[p].key)) continue;
            if (a == r.lo && p == r.hi) return false;
            const Range block{a, p, t};
            if (size(block) <= few || windows_short(block, window_pairs(block)))
                keep_neighbours(block);
            else pending_.push_back(block);
            a = p;
        }
        return true;
    }

    // The sorted range's rows with a neighbour within 1e-6 along its key and
    // its second column are moved to its front and taken up as a set of
    // their own; the others have no duplicate. When every row has one, the
    // range is merged by windows here.
    void keep_neighbours(const Range& r)
    {
        for (int p = r.lo; p < r.hi; ++p) near_[p] = 0;
        for (int p = r.lo; p < r.hi; ++p)
            for (int q = p + 1; q < r.hi && within(keyed_[p].key, keyed_[q].key); ++q)
                if (!(std::fabs(keyed_[q].second - keyed_[p].second) >= apart))
                    near_[p] = near_[q] = 1;
        tick_(static_cast<std::uint64_t>(size(r)));
        int kept = r.lo;
        for (int p = r.lo; p < r.hi; ++p)
            if (near_[p]) rows_[kept++] = keyed_[p].row;
        if (kept == r.hi) return merge_by_windows(r);
        if (kept - r.lo >= 2) pending_.push_back({r.lo, kept, -1});
    }

    // The sorted range's reference rows in increasing order, each absorbing
    // the free rows of its window (within 1e-6 along the key and the second
    // column) that duplicate it.
    void merge_by_windows(const Range& r)
    {
        int* order = by_row_.data() + r.lo;
        for (int p = r.lo; p < r.hi; ++p) order[p - r.lo] = p;
        std::sort(order, order + size(r),
                  [&](int a, int b) { return keyed_[a].row < keyed_[b].row; });
        for (int s = 0; s < size(r); ++s) {
            const int p = order[s];
            const Keyed& ref = keyed_[p];
            if (mult_(ref.row) <= 0) continue;  // absorbed by an earlier reference row
            std::uint64_t looked_at = 1;
            auto consider = [&](int q) {
                ++looked_at;
                if (!(std::fabs(keyed_[q].second - ref.second) >= apart))
                    absorb_if_duplicate(x_, mult_, np1_, owner_, ref.row, keyed_[q].row);
            };
            for (int q = p - 1; q >= r.lo && within(keyed_[q].key, ref.key); --q) consider(q);
            for (int q = p + 1; q < r.hi && within(ref.key, keyed_[q].key); ++q) consider(q);
            tick_(looked_at);
        }
    }

    void compare_pairs(const Range& r)
    {
        int* rows = rows_.data() + r.lo;
        std::sort(rows, rows + size(r));
        for (int a = 0; a < size(r); ++a) {
            if (mult_(rows[a]) <= 0) continue;
            for (int b = a + 1; b < size(r); ++b)
                absorb_if_duplicate(x_, mult_, np1_, owner_, rows[a], rows[b]);
        }
        tick_(static_cast<std::uint64_t>(size(r)) * size(r));
    }

    Mat<const double> x_;
    Vec<int> mult_, owner_;
    int np1_;
    Ticker& tick_;
    std::vector<int> columns_;  // the order in which columns are tried
    std::vector<int> rows_;
    std::vector<Keyed> keyed_, spare_;
    std::vector<int> by_row_;
    std::vector<char> near_;
    std::vector<Range> pending_;
};

bool any_nan(Mat<const double> x, int n, int np1)
{
    for (int c = 1; c <= np1; ++c)
        for (int i = 1; i <= n; ++i)
            if (std::isnan(x(i, c))) return true;
    return false;
}

} // namespace

int count_literal(Mat<const double> x, Mat<double> xu, Vec<int> mult, int n, int np1,
                  Vec<int> idx, Vec<int> owner)
{
    for (int i = 1; i <= n; ++i) idx(i) = 0;
    start(mult, n, owner);
    for (int i = 1; i <= n - 1; ++i) {
        if (idx(i) != 0) continue;
        idx(i) = 1;
        for (int k = i + 1; k <= n; ++k) {
            int before = mult(k);
            absorb_if_duplicate(x, mult, np1, owner, i, k);
            if (mult(k) != before) idx(k) = 1;
        }
    }
    if (n >= 1 && mult(n) == 1) idx(n) = 1;
    return compact(x, xu, mult, n, np1, owner);
}

// Merging without the quadratic scan. A row can only absorb rows whose key
// column lies within 1e-6 of its own (or is NaN), and those form one window of
// the rows sorted by key. So each reference row, taken in increasing order as
// before, compares itself with its window and with the NaN rows: whether a
// candidate is absorbed depends only on the reference and on the candidate
// being free, not on the order of the comparisons. order (n entries) receives
// the sorted row numbers; position (n entries, or null: then a binary search
// finds each window) the inverse permutation. Positions in the sorted order
// are 0-based.
int count_sorted(Mat<const double> x, Mat<double> xu, Vec<int> mult, int n, int np1, int* order,
                 int* position, Vec<int> owner, Ticker& tick, bool own_space)
{
    const KeyColumns keys = key_columns(x, n, np1);
    const int c = keys.first, c2 = own_space ? keys.second : 0;
    std::vector<int> scratch(own_space ? n : 0);
    int* spare_rows = own_space ? scratch.data() : nullptr;
    auto key = [&](int row) { return x(row, c); };
    int nan_first = 0;
    // rows with a number as key first, sorted by it, then the NaN keys. With
    // space of its own the keys are sorted beside their rows, not looked up
    // through them, and kept in that order (`sorted`) for the windows, with
    // the second key's values in the same order (`beside`).
    std::vector<double> sorted, beside;
    auto key_at = [&](int p) { return own_space ? sorted[p] : key(order[p]); };
    auto order_in_place = [&]() {
        int m = 0;
        for (int i = 1; i <= n; ++i)
            if (!std::isnan(key(i))) order[m++] = i;
        nan_first = m;
        for (int i = 1; i <= n; ++i)
            if (std::isnan(key(i))) order[m++] = i;
        std::sort(order, order + nan_first,
                  [&](int a, int b) { return key(a) < key(b) || (key(a) == key(b) && a < b); });
    };
    auto order_by_key = [&]() {
        if (!own_space) return order_in_place();
        struct KeyRow {
            double key;
            int row;
        };
        std::vector<KeyRow> keyed, spare;
        for (int i = 1; i <= n; ++i)
            if (!std::isnan(key(i))) keyed.push_back({key(i), i});
        nan_first = static_cast<int>(keyed.size());
        spare.resize(keyed.size());
        sort_ticking(keyed.data(), nan_first, [](const KeyRow& a, const KeyRow& b) {
            return a.key < b.key || (a.key == b.key && a.row < b.row);
        }, tick, spare.data());
        sorted.resize(keyed.size());
        beside.resize(c2 ? keyed.size() : 0);
        for (int m = 0; m < nan_first; ++m) {
            order[m] = keyed[m].row;
            sorted[m] = keyed[m].key;
            if (c2) beside[m] = x(keyed[m].row, c2);
        }
        int m = nan_first;
        for (int i = 1; i <= n; ++i)
            if (std::isnan(key(i))) order[m++] = i;
    };
    order_by_key();
    // A long run of one key value (few-level or binary columns) would make
    // the windows quadratic: where equal and duplicate mean the same, each
    // run is merged by grouping its equal rows instead. The check sorts
    // `order` column by column, so the key order is made again after it.
    bool grouped = false;
    if (longest_run(nan_first, key_at) > 64) {
        grouped = values_equal_or_apart(x, n, np1, order, tick, spare_rows);
        order_by_key();
    }
    if (position)
        for (int p = 0; p < n; ++p) position[order[p] - 1] = p;

    start(mult, n, owner);
    if (grouped) {
        for (int a = 0; a < n;) {
            int b = a + 1;
            while (b < n && key_at(b) == key_at(a)) ++b;  // no NaN when grouped
            absorb_equal_rows(x, mult, np1, owner, order + a, order + b, tick,
                              spare_rows);
            a = b;
        }
        return compact(x, xu, mult, n, np1, owner);
    }
    for (int i = 1; i <= n - 1; ++i) {
        tick();
        if (mult(i) <= 0) continue;  // absorbed by an earlier reference row
        const double ki = key(i);
        if (std::isnan(ki)) {  // a NaN key never differs: every later row is a candidate
            for (int k = i + 1; k <= n; ++k) {
                tick();
                absorb_if_duplicate(x, mult, np1, owner, i, k);
            }
            continue;
        }
        // keys within 1e-6 of ki, an infinity within its equal (their
        // difference is NaN), as rows_differ has it
        auto near_below = [&](int p) { return !(ki - key_at(p) >= 1e-6); };
        int lo;  // the first position near_below
        if (position) {
            lo = position[i - 1];
            while (lo > 0 && near_below(lo - 1)) --lo;
        } else {
            int a = 0, b = nan_first;
            while (a < b) {
                int mid = a + (b - a) / 2;
                if (near_below(mid)) b = mid;
                else a = mid + 1;
            }
            lo = a;
        }
        const double second = c2 ? x(i, c2) : 0.0;
        for (int p = lo; p < nan_first && !(key_at(p) - ki >= 1e-6); ++p)
            if (!c2 || !(std::fabs(beside[p] - second) >= 1e-6))  // else the rows differ
                absorb_if_duplicate(x, mult, np1, owner, i, order[p]);
        for (int p = nan_first; p < n; ++p) {
            tick();
            absorb_if_duplicate(x, mult, np1, owner, i, order[p]);
        }
    }
    return compact(x, xu, mult, n, np1, owner);
}

int count(Mat<const double> x, Mat<double> xu, Vec<int> mult, int n, int np1, Vec<int> idx,
          Vec<int> owner, int* position, Poll poll, bool own_space)
{
    if (n < 1) return 0;
    if (np1 < 1 || n < 3) return count_literal(x, xu, mult, n, np1, idx, owner);
    Ticker tick(poll);
    if (own_space && !any_nan(x, n, np1)) {
        start(mult, n, owner);
        SplitMerge(x, mult, owner, n, np1, key_columns(x, n, np1), tick).run();
        for (int i = 1; i <= n; ++i) idx(i) = 1;
        return compact(x, xu, mult, n, np1, owner);
    }
    int nu = count_sorted(x, xu, mult, n, np1, idx.first(n), position, owner, tick, own_space);
    for (int i = 1; i <= n; ++i) idx(i) = 1;  // every row has been visited
    return nu;
}

} // namespace quorvane

using namespace quorvane;

extern "C" void count_(QUORVANE_PARAMETERS(count))
{
    const index_t n = extent(*N), np1 = extent(*NP1);
    *NU = count(mat(X, n, n, np1), mat(XU, n, n, np1), vec(MULT, n), *N, *NP1, vec(IDX, n));
}
