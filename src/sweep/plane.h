// The least count over every line of the plane, or every plane of space:
// for distinct rows in two (three) columns, the smallest weight that must
// go before a line (plane) separates the classes strictly, found by turning
// a line about each row (a plane about the line through each pair of rows).
// Every sign it rests on is exact in the rows' own numbers, so the least
// count is proven, not estimated; rows on a common line, on a grid or equal
// in every column are placed as any line (plane) may place them.
#ifndef QUORVANE_SWEEP_PLANE_H
#define QUORVANE_SWEEP_PLANE_H

#include <climits>
#include <vector>

#include "sweep/signs.h"

namespace quorvane {

// Distinct rows in the plane or in space: coordinates x, y (and z in
// space), class 0 or 1, weight.
struct PlaneRows {
    const double *x, *y, *z;
    const int *cls, *mult;
    int n;
};

// The least count over the lines through one row, and a line reaching it:
// its normal (class 1 on the positive side when ones_above) through the row.
struct Turned {
    int count = INT_MAX;
    double nx = 1, ny = 0, nz = 0;
    bool ones_above = true;
};

// A lane's work space for rows of n entries, sized before any thread starts.
struct TurnSpace {
    explicit TurnSpace(int n) : order(n), on_axis(n), key(n), flipped(n) {}
    std::vector<int> order, on_axis;
    std::vector<double> key;
    std::vector<char> flipped;
};

// The least weight on the wrong side of a line through row i (which, and
// the rows equal to it, may go to either side), over every line the turn
// meets; t0 and t1 are the classes' total weights. Allocates nothing.
Turned turn_about(const PlaneRows& rows, int i, int t0, int t1, TurnSpace& space);

// In space: the least weight on the wrong side of a plane through rows i
// and j (the rows on their line split there as a plane may split them),
// over every plane the turn about that line meets. (sweep/space.cpp)
Turned turn_about_axis(const PlaneRows& rows, int i, int j, int t0, int t1, TurnSpace& space);

} // namespace quorvane

#endif
