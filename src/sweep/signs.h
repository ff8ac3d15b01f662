// Exact signs of orientations in the rows' own numbers: the rounded value
// where a rigorous bound on its rounding decides the sign, otherwise the
// exact sum of the products' pieces. The coordinates must lie in the exact
// range (0, or a magnitude the check below allows), so that no product or
// piece underflows or overflows.
#ifndef QUORVANE_SWEEP_SIGNS_H
#define QUORVANE_SWEEP_SIGNS_H

namespace quorvane {

// Whether v is 0 or within 2^-300..2^300 in magnitude (for orientation), or
// 2^-200..2^200 (for orientation3).
bool exact_range(double v);
bool exact_range3(double v);

// The sign (1, 0 or -1) of (a - c) x (b - c) = (ax - cx)(by - cy) -
// (ay - cy)(bx - cx).
int orientation(double ax, double ay, double bx, double by, double cx, double cy);

// The sign of the determinant of the rows a - d, b - d, c - d.
int orientation3(const double a[3], const double b[3], const double c[3], const double d[3]);

} // namespace quorvane

#endif
