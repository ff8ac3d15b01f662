// Entry and data preparation: merging of duplicate rows, robust
// standardisation of the predictor columns.
#ifndef QUORVANE_PREP_H
#define QUORVANE_PREP_H

#include "../search/search.h"
#include "../view.h"

namespace quorvane {

// Merges the n rows of x into the distinct rows of xu; returns their number.
// When owner is given, owner(k) receives the distinct row of input row k;
// position (n entries of work space, optional) speeds up the search for
// candidate rows; poll (optional) is asked every so many steps whether to
// stop, and when it says so the merge throws Stopped, leaving xu and mult
// unfinished. With own_space (the R function's entries) the merge allocates
// work space: it splits the rows into sets that hold every duplicate of
// their members (rows with a NaN: it sorts the keys beside their rows);
// without it, as the exported routines call it, it allocates nothing and
// sorts in place: the same result. count_literal takes the steps one by
// one, in O(n^2).
int count(Mat<const double> x, Mat<double> xu, Vec<int> mult, int n, int np1, Vec<int> idx,
          Vec<int> owner = {}, int* position = nullptr, Poll poll = nullptr,
          bool own_space = false);
int count_literal(Mat<const double> x, Mat<double> xu, Vec<int> mult, int n, int np1,
                  Vec<int> idx, Vec<int> owner = {});

double findq(Vec<double> values, int n, int k);
// Median of values(1..m), reordering them. With one_pass the upper middle
// of an even count is found by one scan after the lower middle's selection
// (the same number; the values are left in another order).
double median(Vec<double> values, int m, bool one_pass = false);

// When kept is given, kept(k) receives the input column of retained column k.
// With lanes on threads the columns' medians are found on them (the same
// numbers); proj is then left as it was. On one thread, poll (optional) is
// asked before each column whether to stop (Stopped), and with one_pass
// (callers whose proj is their own scratch and who let stand allocate) the
// medians of many rows come from one pass between two bounds drawn from a
// sample of the column, the others from median's one_pass: the same numbers.
void stand(int nu, int& np, Mat<double> xu, Vec<double> proj, double eps, Vec<double> xloc,
           Vec<double> xscale, Vec<int> kept = {}, Lanes* lanes = nullptr, Poll poll = nullptr,
           bool one_pass = false);

// Residual sign of each distinct row for the fit theta: -1, 0 or +1 (blocks
// of rows on the lanes' threads, where given: the same signs).
void residual_signs(Mat<const double> xu, int nu, int np, Vec<const double> theta, double eps,
                    Vec<int> isign, Lanes* lanes = nullptr);

// What one request reads and leaves besides the search's work arrays: the
// observations x (n x np1, predictors then response), the fit theta, and
// the entry's outputs (xu n x np1, mult, isign, xloc, xscale, dir).
struct Request {
    Mat<const double> x;
    Vec<const double> theta;
    Mat<double> xu;
    Vec<int> mult, isign;
    Vec<double> xloc, xscale, dir;
};

// The request's tolerance after the merge: residuals within it are 0,
// columns whose scale and variance fall below it are dropped, and the
// search's lines use it.
constexpr double search_eps = 1e-6;

// The first steps of one request: merge, sign, standardise. Returns the
// number of distinct rows nu; np becomes the number of retained columns.
// owner, kept and weights as for separation.
int prepare(const Request& q, const SearchWork& w, int n, int& np, int np1, const Pass& pass,
            Vec<int> owner = {}, Vec<int> kept = {}, const int* weights = nullptr);

// The search on rows prepare() left (nu distinct rows, np retained columns,
// the response in column np1 of q.xu), as the request goes on after them.
void search_rows(const Request& q, const SearchWork& w, int n, int nu, int np, int& np1,
                 int& ndir, int& nsin, int& nbest, const Pass& pass,
                 SearchObserver* observer = nullptr);

// One request, as the entry routine runs it: merge, sign, standardise,
// search. Returns the number of distinct rows. owner, kept and observer as
// for count, stand and rdepth; the entry routine passes none. With weights
// (one per row of x, and owner given), a row stands for that many
// observations: each distinct row's multiplicity is the sum of its rows'
// weights, as if every row had been repeated that many times.
int separation(const Request& q, const SearchWork& w, int n, int& np, int& np1, int& ndir,
               int& nsin, int& nbest, const Pass& pass, Vec<int> owner = {},
               Vec<int> kept = {}, SearchObserver* observer = nullptr,
               const int* weights = nullptr);

} // namespace quorvane

#endif
