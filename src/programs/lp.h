// The meeting program for compiled callers: lambda >= 0 on the rows asked
// for with sum_i lambda_i s_i (z_i, 1) = 0 and sum_i lambda_i = 1, of least
// cost'lambda, solved by Clp (see lp.cpp). Include after fp_strict.h.
#ifndef QUORVANE_PROGRAMS_LP_H
#define QUORVANE_PROGRAMS_LP_H

#include <vector>

namespace quorvane {

enum class Solved { yes, no, interrupted };

// Whether the package was built with Clp; without it every program is
// Solved::no.
bool have_lp_solver();

// z: n x p column-major, cls: 0/1 per row, rows: nrows row numbers
// (0-based), cost: one per row asked for; at most `iterations` simplex
// iterations (0: no limit). lambda gets one value per row asked for.
Solved meeting_program(const double* z, int n, int p, const int* cls, const int* rows, int nrows,
                       const double* cost, int iterations, std::vector<double>& lambda);

} // namespace quorvane

#endif
