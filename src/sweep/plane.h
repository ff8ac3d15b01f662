// The least count over every line of the plane: for distinct rows in two
// columns, the smallest weight that must go before a line separates the
// classes strictly, found by turning a line about each row. Every sign it
// rests on is exact in the rows' own numbers, so the least count is proven,
// not estimated; rows on a common line, on a grid or equal in both columns
// are placed as any line may place them.
#ifndef QUORVANE_SWEEP_PLANE_H
#define QUORVANE_SWEEP_PLANE_H

#include <climits>
#include <vector>

namespace quorvane {

// The sign (1, 0 or -1) of (a - c) x (b - c) = (ax - cx)(by - cy) -
// (ay - cy)(bx - cx), exact: the rounded value where its error bound allows,
// otherwise the exact sum of the products' pieces. Every coordinate must be 0
// or within 2^-300..2^300 in magnitude (see exact_range), so that no product
// or piece underflows or overflows.
int orientation(double ax, double ay, double bx, double by, double cx, double cy);

// Whether v is 0 or within 2^-300..2^300 in magnitude.
bool exact_range(double v);

// Distinct rows in the plane: coordinates x, y, class 0 or 1, weight.
struct PlaneRows {
    const double *x, *y;
    const int *cls, *mult;
    int n;
};

// The least count over the lines through one row, and a line reaching it:
// its normal (class 1 on the positive side when ones_above) through the row.
struct Turned {
    int count = INT_MAX;
    double nx = 1, ny = 0;
    bool ones_above = true;
};

// A lane's work space for rows of n entries, sized before any thread starts.
struct TurnSpace {
    explicit TurnSpace(int n) : order(n), key(n), flipped(n) {}
    std::vector<int> order;
    std::vector<double> key;
    std::vector<char> flipped;
};

// The least weight on the wrong side of a line through row i (which, and
// the rows equal to it, may go to either side), over every line the turn
// meets; t0 and t1 are the classes' total weights. Allocates nothing.
Turned turn_about(const PlaneRows& rows, int i, int t0, int t1, TurnSpace& space);

} // namespace quorvane

#endif
