// The linear programs of the verdict, the lower bound and the elastic
// candidates, solved by COIN-OR's Clp when the package was built with it
// (the configure script finds it). All are given
// to the solver in their transposed form, one row per coefficient of the
// hyperplane and one column per data row, which its dual simplex settles far
// faster than the programs as written. With a_i = s_i (z_i, 1), q = p + 1:
//
// separating: max c'b over a_i b >= 0, -1 <= b <= 1, with c the sum of a_i
//   over the rows asked for; as its dual, min 1'u + 1'w over
//   u - w - sum_i lambda_i a_i = c, lambda, u, w >= 0, whose row prices are b.
// overlap weights: lambda >= 0 on the rows asked for with sum_i lambda_i a_i
//   = -sum_i a_i over the rows summed (all rows, or those asked for); mu =
//   1 + lambda, and 1 on rows summed but not asked for.
// a meeting of the hulls: lambda >= 0 with sum_i lambda_i a_i = 0 and
//   sum_i lambda_i = 1, least cost'lambda; a basic solution has at most
//   p + 2 rows, whose two classes' convex hulls meet.
// elastic: min sum_i weight_i e_i over a_i b + e_i >= 1, e >= 0, b free (the
//   weighted hinge loss), solved as its dual with rows deleted one round
//   after another.
//
// Nothing here is trusted: the R side checks every direction and every set of
// weights from the data before it reports a verdict.
#include "fp_strict.h"

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "entries/entries.h"
#include "lp.h"

using quorvane::attempt;
using quorvane::Dims;
using quorvane::double_matrix;
using quorvane::doubles_of;
using quorvane::Failure;
using quorvane::interrupt_pending;
using quorvane::rows_of;
using quorvane::one_double;
using quorvane::one_int;
using quorvane::raise;
using quorvane::require;
using quorvane::require_bounded;
using quorvane::named;
using quorvane::require_indexes;
using quorvane::Solved;

#ifdef QUORVANE_HAVE_CLP
#include <ClpEventHandler.hpp>
#include <ClpSimplex.hpp>
#endif

namespace {

enum class Kind { separating, weights, meeting };

#ifdef QUORVANE_HAVE_CLP

// The columns -a_i (separating) or a_i (weights, meeting) of the rows asked
// for, each of q entries (q + 1 with the row of ones of a meeting), then
// (separating only) the unit columns of u and w.
struct Program {
    int q = 0, nrow = 0, ncol = 0;
    std::vector<CoinBigIndex> start;
    std::vector<int> index;
    std::vector<double> value, collb, colub, cost, rhs;
};

Program build(const double* z, int n, int p, const int* cls, const int* rows, int nrows,
              Kind kind, const int* summed, int nsummed, const double* cost)
{
    const bool separating = kind == Kind::separating, meeting = kind == Kind::meeting;
    Program g;
    g.q = p + 1;
    g.nrow = meeting ? g.q + 1 : g.q;
    const int extra = separating ? 2 * g.q : 0;
    g.ncol = nrows + extra;
    g.start.reserve(g.ncol + 1);
    g.index.reserve(static_cast<size_t>(nrows) * g.nrow + extra);
    g.value.reserve(static_cast<size_t>(nrows) * g.nrow + extra);
    g.rhs.assign(g.nrow, 0.0);
    if (meeting) g.rhs[g.q] = 1.0;
    const double sign = separating ? -1.0 : 1.0;
    for (int r = 0; r < nrows; ++r) {
        const int i = rows[r];
        const double s = cls[i] == 1 ? 1.0 : -1.0;
        g.start.push_back(static_cast<CoinBigIndex>(g.index.size()));
        for (int j = 0; j <= p; ++j) {
            double a = s * (j < p ? z[static_cast<size_t>(j) * n + i] : 1.0);
            g.index.push_back(j);
            g.value.push_back(sign * a);
        }
        if (meeting) {
            g.index.push_back(g.q);
            g.value.push_back(1.0);
        }
    }
    const double rhs_sign = separating ? 1.0 : -1.0;  // c, or -sum a_i
    if (!meeting)
        for (int k = 0; k < nsummed; ++k) {
            const int i = summed[k];
            const double s = cls[i] == 1 ? 1.0 : -1.0;
            for (int j = 0; j <= p; ++j)
                g.rhs[j] += rhs_sign * s * (j < p ? z[static_cast<size_t>(j) * n + i] : 1.0);
        }
    for (int k = 0; k < extra; ++k) {  // u: +e_j, w: -e_j
        g.start.push_back(static_cast<CoinBigIndex>(g.index.size()));
        g.index.push_back(k % g.q);
        g.value.push_back(k < g.q ? 1.0 : -1.0);
    }
    g.start.push_back(static_cast<CoinBigIndex>(g.index.size()));
    g.collb.assign(g.ncol, 0.0);
    g.colub.assign(g.ncol, 1e30);
    g.cost.assign(g.ncol, separating ? 0.0 : 1.0);
    for (int k = nrows; k < g.ncol; ++k) g.cost[k] = 1.0;
    if (meeting)
        for (int r = 0; r < nrows; ++r) g.cost[r] = cost[r];
    return g;
}

// Stops the simplex at the end of an iteration once an interrupt is pending,
// so that Ctrl-C is seen inside one long program. The check calls into R, so
// it runs every 10th iteration; the flag lives outside, because Clp works
// with its own copy of the handler.
class StopOnInterrupt : public ClpEventHandler {
public:
    explicit StopOnInterrupt(bool* seen) : seen_(seen) {}
    int event(Event which) override
    {
        if (which == endOfIteration && ++iterations_ % 10 == 0 && !*seen_) *seen_ = interrupt_pending();
        return *seen_ ? 0 : -1;
    }
    ClpEventHandler* clone() const override { return new StopOnInterrupt(*this); }

private:
    bool* seen_;
    long iterations_ = 0;
};

// A quiet Clp model of columns (start, index, value) that stops on an
// interrupt, then says so in `interrupted`.
struct Model {
    ClpSimplex simplex;
    bool interrupted = false;
    Model(int ncol, int nrow, const CoinBigIndex* start, const int* index, const double* value,
          const double* collb, const double* colub, const double* cost, const double* rhs)
    {
        simplex.setLogLevel(0);
        const StopOnInterrupt stop(&interrupted);
        simplex.passInEventHandler(&stop);
        simplex.loadProblem(ncol, nrow, start, index, value, collb, colub, cost, rhs, rhs);
    }
};

// A program's limits, each 0 for none: the work budget (simplex
// iterations, the same on every machine) and the user's cap in seconds.
struct Limits {
    double seconds = 0;
    int iterations = 0;
};

// Solves by the dual simplex: the row prices (separating) or the column
// solution (weights); with `lambda`, a separating program's column
// solution on the data rows too. A program stopped at a limit is not
// solved.
Solved solve(const Program& g, bool separating, Limits limits, std::vector<double>& x,
             std::vector<double>* lambda = nullptr)
{
    Model model(g.ncol, g.nrow, g.start.data(), g.index.data(), g.value.data(), g.collb.data(),
                g.colub.data(), g.cost.data(), g.rhs.data());
    if (limits.seconds > 0) model.simplex.setMaximumSeconds(limits.seconds);
    if (limits.iterations > 0) model.simplex.setMaximumIterations(limits.iterations);
    model.simplex.dual(0);
    if (model.interrupted) return Solved::interrupted;
    if (model.simplex.status() != 0) return Solved::no;
    const int m = separating ? g.q : g.ncol;
    const double* v = separating ? model.simplex.getRowPrice() : model.simplex.getColSolution();
    x.assign(v, v + m);
    if (lambda) {
        const double* column = model.simplex.getColSolution();
        lambda->assign(column, column + (g.ncol - 2 * g.q));  // the data rows' columns, not u and w
    }
    return Solved::yes;
}

// The elastic program's columns: the data rows near or beyond the margin.
// A row with a_i b >= 1 has lambda_i = 0 at the optimum (its reduced cost,
// a_i b - 1, is not negative), so the program without it has the same
// optimum. The first solve sees a spread of the rows; after each solve
// every row is checked, and those that crossed the margin join, from the
// last basis, for another solve. Once the first round is solved only the
// rows with a_i b < 1 + near_margin (and the basis) stay. The program is
// the same; its pricing runs over a fraction of the rows (the caller's
// near_margin: 0.5).
class ElasticColumns {
public:
    // a: a_i row by row (q each); upper: each row's bound (its weight, 0 once
    // deleted), shared with the caller
    ElasticColumns(const std::vector<double>& a, int q, const std::vector<double>& upper)
        : a_(a), q_(q), upper_(upper), column_(upper.size(), -1)
    {
        load(first_rows(upper.size(), static_cast<size_t>(first_rows_per_coefficient) * q), {});
    }

    // The first program sees a spread of this many rows a coefficient (every
    // row where there are no more); the rows its answer leaves inside the
    // margin join, as after every solve. On degenerate rows the dual simplex
    // over every row at once pivots long: on 2 x 10^4 rows of 20 binary
    // columns 4,026 iterations over 10^4 columns, where from the spread it
    // reaches the same optimum in a twelfth of the work.
    static constexpr int first_rows_per_coefficient = 100;

    // rows k n / m, k = 0..m - 1, of n (all of them when m >= n)
    static std::vector<int> first_rows(size_t n, size_t m)
    {
        if (m > n) m = n;
        std::vector<int> rows(m);
        for (size_t k = 0; k < m; ++k) rows[k] = static_cast<int>(k * n / m);
        return rows;
    }

    // Solves from the last basis within `work` (simplex iterations times
    // the program's columns times q, the pricing they cost), less what it
    // spends; false when not solved (the work ran out) or interrupted.
    bool solve(double& work)
    {
        const double per_iteration = static_cast<double>(rows_.size()) * q_;
        const double most = std::floor(work / per_iteration);
        if (most < 1) return false;
        model_->simplex.setMaximumIterations(static_cast<int>(std::min<double>(most, INT_MAX)));
        model_->simplex.dual(0);
        work -= model_->simplex.numberIterations() * per_iteration;
        const bool solved = !model_->interrupted && model_->simplex.status() == 0;
        solves_ += solved;
        return solved;
    }
    bool interrupted() const { return model_ && model_->interrupted; }
    void interrupt() { model_->interrupted = true; }

    // b = -(the row prices)
    std::vector<double> direction() const
    {
        const double* price = model_->simplex.getRowPrice();
        std::vector<double> b(q_);
        for (int j = 0; j < q_; ++j) b[j] = -price[j];
        return b;
    }

    bool holds(int i) const { return column_[i] >= 0; }

    // A deleted row keeps its column, fixed at 0, so that the basis stays whole.
    void remove(int i) { model_->simplex.columnUpper()[column_[i]] = 0.0; }

    // The columns of `rows` (ascending; every basic column among them), each
    // from its status in the last program or, for a row new to it, at its
    // bound on the side its margin ab_i gives.
    void load(const std::vector<int>& rows, const std::vector<double>& ab)
    {
        if (model_ && rows == rows_) return;
        std::vector<ClpSimplex::Status> status(rows.size(), ClpSimplex::atLowerBound);
        std::vector<ClpSimplex::Status> row_status;
        if (model_) {
            for (size_t k = 0; k < rows.size(); ++k) {
                const int i = rows[k];
                status[k] = column_[i] >= 0 ? model_->simplex.getColumnStatus(column_[i])
                            : ab[i] < 1.0 ? ClpSimplex::atUpperBound : ClpSimplex::atLowerBound;
            }
            for (int j = 0; j < q_; ++j) row_status.push_back(model_->simplex.getRowStatus(j));
        }
        const bool was_interrupted = interrupted();
        const int m = static_cast<int>(rows.size());
        std::vector<CoinBigIndex> start(m + 1);
        std::vector<int> index(static_cast<size_t>(m) * q_);
        std::vector<double> value(static_cast<size_t>(m) * q_), collb(m, 0.0), colub(m),
            cost(m, -1.0), rhs(q_, 0.0);
        std::fill(column_.begin(), column_.end(), -1);
        for (int k = 0; k < m; ++k) {
            const int i = rows[k];
            column_[i] = k;
            start[k] = static_cast<CoinBigIndex>(k) * q_;
            colub[k] = upper_[i];
            for (int j = 0; j < q_; ++j) {
                index[static_cast<size_t>(k) * q_ + j] = j;
                value[static_cast<size_t>(k) * q_ + j] = a_[static_cast<size_t>(i) * q_ + j];
            }
        }
        start[m] = static_cast<CoinBigIndex>(m) * q_;
        model_.reset(new Model(m, q_, start.data(), index.data(), value.data(), collb.data(),
                               colub.data(), cost.data(), rhs.data()));
        rows_ = rows;
        model_->interrupted = was_interrupted;
        if (row_status.empty()) return;
        model_->simplex.createStatus();
        for (int j = 0; j < q_; ++j) model_->simplex.setRowStatus(j, row_status[j]);
        for (int k = 0; k < m; ++k) model_->simplex.setColumnStatus(k, status[k]);
    }

    bool basic(int i) const
    {
        return column_[i] >= 0 && model_->simplex.getColumnStatus(column_[i]) == ClpSimplex::basic;
    }

    int solves() const { return solves_; }

private:
    const std::vector<double>& a_;
    int q_;
    const std::vector<double>& upper_;
    std::vector<int> rows_;    // the program's rows, ascending
    std::vector<int> column_;  // each row's column, -1 outside the program
    std::unique_ptr<Model> model_;
    int solves_ = 0;
};

// The elastic program with deletion, solved as its dual: max 1'lambda over
// sum_i lambda_i a_i = 0, 0 <= lambda_i <= weight_i, one row per coefficient
// and one column per data row (as the other programs, far faster than the
// program as written); its row prices are -b. A deleted row's column gets
// the upper bound 0 and the dual simplex starts again from the last basis.
// Each round's b goes to `out` (q doubles); the deletion takes the rows with
// the largest e_i = max(0, 1 - a_i b), one where few are positive and a
// twentieth of them where many, lowest index first among equals. The
// rounds stop where `work` (see ElasticColumns::solve) runs out: a program
// it stops gives no direction; what is left of it stays in `work`. The
// programs solved (rounds, and solves again where rows joined) go to
// `solves`. Returns false when interrupted (before or during a program).
bool elastic_deletion(const double* z, int n, int p, const int* cls, const double* weight,
                      int rounds, double stop_weight, double near_margin, double& work,
                      std::vector<double>& out, int& solves)
{
    const int q = p + 1;
    std::vector<double> a(static_cast<size_t>(n) * q);  // a_i, row by row
    for (int i = 0; i < n; ++i) {
        const double s = cls[i] == 1 ? 1.0 : -1.0;
        for (int j = 0; j <= p; ++j)
            a[static_cast<size_t>(i) * q + j] = s * (j < p ? z[static_cast<size_t>(j) * n + i] : 1.0);
    }
    std::vector<double> upper(weight, weight + n);
    ElasticColumns program(a, q, upper);
    std::vector<char> kept(n, 1);
    int classes_left[2] = {0, 0};
    for (int i = 0; i < n; ++i) ++classes_left[cls[i] == 1];
    double deleted = 0;
    std::vector<double> ab(n), b;
    std::vector<int> order;
    // a_i b for every row kept; whether one outside the program crossed the margin
    auto margins = [&] {
        bool crossed = false;
        for (int i = 0; i < n; ++i) {
            if (!kept[i]) continue;
            double sum = 0;
            for (int j = 0; j < q; ++j) sum += a[static_cast<size_t>(i) * q + j] * b[j];
            ab[i] = sum;
            if (!program.holds(i) && 1.0 - sum > 1e-9) crossed = true;
        }
        return crossed;
    };
    // the program's rows and the kept rows within near_margin of the margin
    auto near_rows = [&](bool keep_program) {
        std::vector<int> rows;
        for (int i = 0; i < n; ++i)
            if ((program.holds(i) && (keep_program || !kept[i] || program.basic(i))) ||
                (kept[i] && ab[i] < 1.0 + near_margin))
                rows.push_back(i);
        return rows;
    };
    for (int round = 0; round < rounds && !program.interrupted(); ++round) {
        if (interrupt_pending()) {
            program.interrupt();
            break;
        }
        bool solved;
        while ((solved = program.solve(work))) {
            b = program.direction();
            if (!margins()) break;
            program.load(near_rows(true), ab);
        }
        if (!solved) break;
        if (round == 0) program.load(near_rows(false), ab);
        out.insert(out.end(), b.begin(), b.end());
        order.clear();
        for (int i = 0; i < n; ++i)
            if (kept[i] && 1.0 - ab[i] > 1e-9) order.push_back(i);
        if (order.empty()) break;
        const size_t k = std::max<size_t>(1, order.size() / 20);
        std::stable_sort(order.begin(), order.end(),
                         [&ab](int u, int v) { return 1.0 - ab[u] > 1.0 - ab[v]; });
        for (size_t t = 0; t < k; ++t) {
            const int i = order[t];
            kept[i] = 0;
            upper[i] = 0.0;
            program.remove(i);
            deleted += weight[i];
            --classes_left[cls[i] == 1];
        }
        if (deleted >= stop_weight || classes_left[0] == 0 || classes_left[1] == 0) break;
    }
    solves = program.solves();
    return !program.interrupted();
}

#endif

// The entries of z (n x p) in the rows v (1-based, checked) are finite, or
// an R error.
void require_finite_rows(const double* z, int n, int p, SEXP v)
{
    for (R_xlen_t k = 0; k < XLENGTH(v); ++k)
        for (int j = 0; j < p; ++j)
            if (!std::isfinite(z[static_cast<size_t>(j) * n + INTEGER(v)[k] - 1]))
                Rf_error("quorvane: z must be finite numbers in the rows of the program");
}

// The largest magnitude of a cost or weight handed to Clp or Cbc: beyond it
// (or at a NaN) the solver may abort the whole process.
constexpr double solver_largest = 1e20;

} // namespace

bool quorvane::have_lp_solver()
{
#ifdef QUORVANE_HAVE_CLP
    return true;
#else
    return false;
#endif
}

Solved quorvane::meeting_program(const double* z, int n, int p, const int* cls, const int* rows,
                                 int nrows, const double* cost, int iterations,
                                 std::vector<double>& lambda)
{
#ifdef QUORVANE_HAVE_CLP
    const Program g = build(z, n, p, cls, rows, nrows, Kind::meeting, nullptr, 0, cost);
    Limits limits;
    limits.iterations = iterations;
    return solve(g, false, limits, lambda);
#else
    (void)z, (void)n, (void)p, (void)cls, (void)rows, (void)nrows, (void)cost, (void)iterations;
    lambda.clear();
    return Solved::no;
#endif
}

// Which solvers the package was built with: c(lp = "clp" or "", mip = "cbc"
// or "").
extern "C" SEXP quorvane_solvers()
{
#ifdef QUORVANE_HAVE_CLP
    const char* lp = "clp";
#else
    const char* lp = "";
#endif
#ifdef QUORVANE_HAVE_CBC
    const char* mip = "cbc";
#else
    const char* mip = "";
#endif
    SEXP out = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(out, 0, Rf_mkChar(lp));
    SET_STRING_ELT(out, 1, Rf_mkChar(mip));
    const char* names[] = {"lp", "mip"};
    UNPROTECT(1);
    return named(out, names, 2);
}

// z: n x p double matrix, cls: n integers 0/1, kind: "separating",
// "weights" or "meeting", rows: the rows of the program (1-based), summed:
// the rows whose sum is maximised (separating) or balanced (weights; NULL:
// the rows of the program), cost: one double per row asked for (meeting) or NULL,
// limits: c(seconds, iterations), each 0 for none. Returns b (p + 1 doubles, intercept last),
// lambda (one per row asked for), NULL when not solved, or NA when
// interrupted.
extern "C" SEXP quorvane_lp(SEXP z, SEXP cls, SEXP kind, SEXP rows, SEXP summed, SEXP cost,
                            SEXP limits)
{
    const Dims dims = double_matrix(z, "z");
    const int n = dims.rows, p = dims.cols;
    require(cls, INTSXP, n, "cls");
    if (TYPEOF(kind) != STRSXP || XLENGTH(kind) != 1)
        Rf_error("quorvane: kind must be one string");
    const char* name = CHAR(STRING_ELT(kind, 0));
    if (std::strcmp(name, "separating") && std::strcmp(name, "weights") && std::strcmp(name, "meeting"))
        Rf_error("quorvane: kind must be \"separating\", \"weights\" or \"meeting\"");
    const Kind program = !std::strcmp(name, "separating") ? Kind::separating
                         : !std::strcmp(name, "weights")  ? Kind::weights : Kind::meeting;
    if (program == Kind::separating && summed == R_NilValue)
        Rf_error("quorvane: a separating program needs the rows summed");
    require(limits, REALSXP, 2, "limits (seconds, iterations)");
    const double seconds = REAL(limits)[0], iterations = REAL(limits)[1];
    if (!(seconds >= 0) || !(iterations >= 0 && iterations <= INT_MAX))
        Rf_error("quorvane: limits must be seconds and iterations, each 0 or more");
    require_indexes(rows, n, "rows");
    if (summed != R_NilValue) require_indexes(summed, n, "summed");
    if (program == Kind::meeting) {
        require(cost, REALSXP, XLENGTH(rows), "cost");
        require_bounded(cost, solver_largest, "cost");
    }
    // only the rows a program holds reach the solver (z may be long)
    require_finite_rows(REAL(z), n, p, rows);
    if (summed != R_NilValue) require_finite_rows(REAL(z), n, p, summed);
    const bool separating = program == Kind::separating;
#ifdef QUORVANE_HAVE_CLP
    std::vector<double> x, lambda;
    Solved solved = Solved::no;
    const Failure failed = attempt([&] {
        const std::vector<int> r = rows_of(rows), o = summed != R_NilValue ? rows_of(summed) : r;
        const Program g = build(REAL(z), n, p, INTEGER(cls), r.data(), static_cast<int>(r.size()),
                                program, o.data(), static_cast<int>(o.size()),
                                program == Kind::meeting ? REAL(cost) : nullptr);
        solved = solve(g, separating, {seconds, static_cast<int>(iterations)}, x,
                       separating ? &lambda : nullptr);
    });
    if (failed) {
        std::vector<double>().swap(x);  // nothing left for the R error to jump over
        std::vector<double>().swap(lambda);
        raise(failed, "the linear program");
    }
    if (solved == Solved::interrupted) return Rf_ScalarLogical(NA_LOGICAL);  // the R caller signals it
    if (solved == Solved::no) return R_NilValue;
    SEXP out = PROTECT(doubles_of(x));
    if (separating) {
        SEXP weights = PROTECT(doubles_of(lambda));
        Rf_setAttrib(out, Rf_install("lambda"), weights);
        UNPROTECT(1);
    }
    UNPROTECT(1);
    return out;
#else
    (void)p;
    (void)separating;
    (void)seconds;
    (void)iterations;
    Rf_error("quorvane was built without the Clp solver");
#endif
}

// The elastic program with deletion on every row of z, with a double weight
// per row, at most `rounds` programs, deleting until the rows deleted weigh
// `stop_weight`, with the rows beyond `near_margin` of the margin out of the
// program (Inf: every row in every program), within `work` (simplex
// iterations times columns times p + 1, over all programs): a (p + 1) x k
// matrix of the directions found (intercept last), one column per round,
// with the attributes "solves" (the programs solved) and "work" (spent);
// NULL when interrupted.
extern "C" SEXP quorvane_elastic(SEXP z, SEXP cls, SEXP weight, SEXP rounds, SEXP stop_weight,
                                 SEXP near_margin, SEXP work)
{
    const Dims dims = double_matrix(z, "z");
    const int n = dims.rows, p = dims.cols;
    require(cls, INTSXP, n, "cls");
    require(weight, REALSXP, n, "weight");
    const int most = one_int(rounds, 0, "rounds");
    const double enough = one_double(stop_weight, "stop_weight");
    const double near = one_double(near_margin, "near_margin");
    if (!(near >= 0)) Rf_error("quorvane: near_margin must be at least 0");
    const double budget = one_double(work, "work");
    if (!(budget >= 0)) Rf_error("quorvane: work must be at least 0");
    double left = budget;
    require_bounded(weight, solver_largest, "weight");
    require_bounded(z, DBL_MAX, "z");
#ifdef QUORVANE_HAVE_CLP
    std::vector<double> out;
    bool finished = true;
    int solves = 0;
    const Failure failed = attempt([&] {
        finished = elastic_deletion(REAL(z), n, p, INTEGER(cls), REAL(weight), most, enough, near,
                                    left, out, solves);
    });
    if (failed) {
        std::vector<double>().swap(out);
        raise(failed, "the elastic linear program");
    }
    if (!finished) return R_NilValue;  // interrupted: the R caller signals it
    const int q = p + 1, k = static_cast<int>(out.size() / q);
    SEXP m = PROTECT(Rf_allocMatrix(REALSXP, q, k));
    for (size_t t = 0; t < out.size(); ++t) REAL(m)[t] = out[t];
    Rf_setAttrib(m, Rf_install("solves"), Rf_ScalarInteger(solves));
    Rf_setAttrib(m, Rf_install("work"), Rf_ScalarReal(budget - left));
    UNPROTECT(1);
    return m;
#else
    (void)p;
    (void)most;
    (void)enough;
    (void)near;
    (void)budget;
    Rf_error("quorvane was built without the Clp solver");
#endif
}
