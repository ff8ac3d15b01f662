// Merging of duplicate observations into distinct rows with multiplicities.
// Every candidate is compared with the reference row itself, never with a row
// it absorbed, so the test does not chain; a row joins the earliest reference
// row that matches it.
#include "../fp_strict.h"

#include <algorithm>
#include <cmath>

#include "../exports.h"
#include "prep.h"

namespace quorvane {

namespace {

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
// multiplicities with them.
int compact(Mat<const double> x, Mat<double> xu, Vec<int> mult, int n, int np1, Vec<int> owner)
{
    int nu = 0;
    for (int k = 1; k <= n; ++k) {
        if (mult(k) <= 0) continue;
        ++nu;
        for (int c = 1; c <= np1; ++c) xu(nu, c) = x(k, c);
        mult(nu) = mult(k);
        if (owner.base) owner(k) = -nu;  // reference rows: their distinct row, negated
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

// The column whose sample of up to 256 rows holds the most values at least
// 1e-6 apart: the merge sorts on it, and a wide spread keeps its windows short.
int key_column(Mat<const double> x, int n, int np1)
{
    double sample[256];
    int best = 1, best_distinct = -1;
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
            best = c;
            best_distinct = distinct;
        }
    }
    return best;
}

// The most entries of order[0..m) in a row with one key value.
template <class Key>
int longest_run(const int* order, int m, const Key& key)
{
    int longest = m > 0 ? 1 : 0;
    for (int a = 0, b = 1; b <= m; ++b) {
        if (b < m && key(order[b]) == key(order[a])) continue;
        longest = std::max(longest, b - a);
        a = b;
    }
    return longest;
}

// Whether, in every column, two values are either equal or at least 1e-6
// apart, with no NaN anywhere: then two rows are duplicates exactly when
// they are equal, and the merge can group equal rows. Each column is checked
// in the order of its values, sorted into `order` (n entries of work space).
bool values_equal_or_apart(Mat<const double> x, int n, int np1, int* order)
{
    for (int c = 1; c <= np1; ++c) {
        for (int i = 1; i <= n; ++i) {
            if (std::isnan(x(i, c))) return false;
            order[i - 1] = i;
        }
        std::sort(order, order + n, [&](int a, int b) { return x(a, c) < x(b, c); });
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
                       int* hi)
{
    auto before = [&](int a, int b) {
        for (int c = 1; c <= np1; ++c)
            if (x(a, c) != x(b, c)) return x(a, c) < x(b, c);
        return a < b;
    };
    std::sort(lo, hi, before);
    for (int* first = lo; first < hi;) {
        int* next = first + 1;
        for (; next < hi && !rows_differ(x, *first, *next, np1); ++next)
            absorb_if_duplicate(x, mult, np1, owner, *first, *next);
        first = next;
    }
    std::sort(lo, hi);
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
                 int* position, Vec<int> owner)
{
    const int c = key_column(x, n, np1);
    auto key = [&](int row) { return x(row, c); };
    int nan_first = 0;
    auto order_by_key = [&]() {  // rows with a number as key first, sorted by it; NaN keys after
        int m = 0;
        for (int i = 1; i <= n; ++i)
            if (!std::isnan(key(i))) order[m++] = i;
        nan_first = m;
        for (int i = 1; i <= n; ++i)
            if (std::isnan(key(i))) order[m++] = i;
        std::sort(order, order + nan_first,
                  [&](int a, int b) { return key(a) < key(b) || (key(a) == key(b) && a < b); });
    };
    order_by_key();
    // A long run of one key value (few-level or binary columns) would make
    // the windows quadratic: where equal and duplicate mean the same, each
    // run is merged by grouping its equal rows instead. The check sorts
    // `order` column by column, so the key order is made again after it.
    bool grouped = false;
    if (longest_run(order, nan_first, key) > 64) {
        grouped = values_equal_or_apart(x, n, np1, order);
        order_by_key();
    }
    if (position)
        for (int p = 0; p < n; ++p) position[order[p] - 1] = p;

    start(mult, n, owner);
    if (grouped) {
        for (int a = 0; a < n;) {
            int b = a + 1;
            while (b < n && key(order[b]) == key(order[a])) ++b;
            absorb_equal_rows(x, mult, np1, owner, order + a, order + b);
            a = b;
        }
        return compact(x, xu, mult, n, np1, owner);
    }
    for (int i = 1; i <= n - 1; ++i) {
        if (mult(i) <= 0) continue;  // absorbed by an earlier reference row
        const double ki = key(i);
        if (std::isnan(ki)) {  // a NaN key never differs: every later row is a candidate
            for (int k = i + 1; k <= n; ++k) absorb_if_duplicate(x, mult, np1, owner, i, k);
            continue;
        }
        int lo;  // first position whose key satisfies ki - key < 1e-6
        if (position) {
            lo = position[i - 1];
            while (lo > 0 && ki - key(order[lo - 1]) < 1e-6) --lo;
        } else {
            int a = 0, b = nan_first;
            while (a < b) {
                int mid = a + (b - a) / 2;
                if (ki - key(order[mid]) < 1e-6) b = mid;
                else a = mid + 1;
            }
            lo = a;
        }
        for (int p = lo; p < nan_first && key(order[p]) - ki < 1e-6; ++p)
            absorb_if_duplicate(x, mult, np1, owner, i, order[p]);
        for (int p = nan_first; p < n; ++p) absorb_if_duplicate(x, mult, np1, owner, i, order[p]);
    }
    return compact(x, xu, mult, n, np1, owner);
}

int count(Mat<const double> x, Mat<double> xu, Vec<int> mult, int n, int np1, Vec<int> idx,
          Vec<int> owner, int* position)
{
    if (n < 1) return 0;
    if (np1 < 1 || n < 3) return count_literal(x, xu, mult, n, np1, idx, owner);
    int nu = count_sorted(x, xu, mult, n, np1, idx.first(n), position, owner);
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
