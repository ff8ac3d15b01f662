# The solvers and their wrappers: Clp's linear programs (lpSolve without
# it), Cbc's 0/1 programs (lpSolve without it), each called on the
# standardised distinct rows z of classes cls.

# The solver: Clp when the package was built with it, else lpSolve; the
# option quorvane.lp = FALSE turns the programs off, "lpSolve" asks for it.
lp_solver <- function() {
  choice <- getOption("quorvane.lp", TRUE)
  if (isFALSE(choice)) return("")
  if (!identical(choice, "lpSolve") && nzchar(.Call(C_quorvane_solvers)[["lp"]])) return("clp")
  if (requireNamespace("lpSolve", quietly = TRUE)) "lpSolve" else ""
}

# One program solved by Clp: its solution, or NULL when it was not solved
# (within `iterations` and `seconds`, each where positive); Ctrl-C inside
# the solver stops the call.
clp_program <- function(z, cls, kind, rows, summed = NULL, cost = NULL, iterations = 0,
                        seconds = 0) {
  r <- .Call(C_quorvane_lp, z, as.integer(cls), kind, as.integer(rows),
             if (!is.null(summed)) as.integer(summed), if (!is.null(cost)) as.double(cost),
             c(as.double(seconds), as.double(iterations)))
  if (is.logical(r)) interrupted()
  r
}

# max sum_{i in rows} a_i b subject to a b >= 0, -1 <= b <= 1, for
# a = s (z, 1): b (intercept last), or NULL. From Clp, with the attribute
# "lambda": its dual's weights on every row, lambda >= 0 with sum_{i in
# rows} a_i + sum_i lambda_i a_i = u - w, which at an optimum of 0 (u = w =
# 0) are overlap weights mu = 1 + lambda when rows are all rows.
lp_separating <- function(z, cls, rows) {
  if (lp_solver() == "clp")
    return(clp_program(z, cls, "separating", seq_len(nrow(z)), summed = rows))
  a <- signed_rows(z, cls)
  q <- ncol(a)
  obj <- colSums(a[rows, , drop = FALSE])
  con <- rbind(cbind(a, -a), cbind(diag(q), diag(0, q)), cbind(diag(0, q), diag(q)))
  r <- lpSolve::lp("max", c(obj, -obj), con, c(rep(">=", nrow(a)), rep("<=", 2 * q)),
                   c(rep(0, nrow(a)), rep(1, 2 * q)))
  if (r$status != 0) return(NULL)
  r$solution[seq_len(q)] - r$solution[q + seq_len(q)]
}

# Weights mu >= 1 on the given rows with sum_i mu_i a_i = 0 (mu = 1 + lambda,
# lambda free only on the rows at positions `on` of `rows`, 0 elsewhere), or
# NULL.
lp_overlap_weights <- function(z, cls, rows, on = seq_along(rows)) {
  lambda <- if (lp_solver() == "clp") {
    clp_program(z, cls, "weights", rows[on], summed = rows)
  } else {
    a <- signed_rows(z, cls)
    r <- lpSolve::lp("min", rep(1, length(on)), t(a[rows[on], , drop = FALSE]), rep("=", ncol(a)),
                     -colSums(a[rows, , drop = FALSE]))
    if (r$status == 0) r$solution
  }
  if (is.null(lambda)) return(NULL)
  mu <- rep(1, length(rows))
  mu[on] <- 1 + pmax(lambda, 0)
  mu
}

# lambda >= 0 on the given rows with sum_i lambda_i s_i (z_i, 1) = 0 and
# sum_i lambda_i = 1 (a basic solution: at most p + 2 rows), or NULL.
# Of those, the one of least cost'lambda (cost: one per row asked for).
# Clp stops at `iterations` (a program stopped finds nothing) or `seconds`.
lp_meeting <- function(z, cls, rows, cost = numeric(length(rows)), iterations = 0,
                       seconds = 0) {
  if (lp_solver() == "clp")
    return(clp_program(z, cls, "meeting", rows, cost = cost, iterations = iterations,
                       seconds = seconds))
  a <- signed_rows(z, cls)[rows, , drop = FALSE]
  r <- lpSolve::lp("min", cost, rbind(t(a), 1), rep("=", ncol(a) + 1L),
                   c(rep(0, ncol(a)), 1))
  if (r$status == 0) r$solution
}

# On large data a linear program sees a spread of the rows (spread_rows):
# the overlap weights are first tried free on at most this many of them,
# and each program of the lower bound's packing looks for a meeting among
# fewer still (packing_rows). What such a program finds still holds for all
# rows, at a small program's cost, far below that of one over every row.
program_rows <- 20000L
spread_rows <- function(rows, most = program_rows) {
  if (length(rows) <= most) rows else rows[unique(round(seq(1, length(rows), length.out = most)))]
}

signed_rows <- function(z, cls) cbind(z, 1) * class_signs(cls)

# The classes as signs: 1 for class 1, -1 for class 0 (as doubles; ifelse
# takes seven times as long on 10^6 of them).
class_signs <- function(cls) 2 * (cls == 1L) - 1

# The positions of the k smallest values of v in increasing order: the
# first k of order(v) (ties to the earlier position), sorted, without
# ordering all of v (at 10^6 values a twentieth of a second).
smallest_positions <- function(v, k) {
  if (k >= length(v)) return(seq_along(v))
  if (k < 1L) return(integer())
  if (anyNA(v)) return(sort(order(v)[seq_len(k)]))
  kth <- sort(v, partial = k)[k]
  below <- which(v < kth)
  sort(c(below, which(v == kth)[seq_len(k - length(below))]))
}

# Directions of the elastic linear program (the weighted hinge loss: min
# sum_i w_i e_i over s_i (z_i b + b0) + e_i >= 1, e >= 0) with deletion:
# solved, its rows deepest on the wrong side of the margin deleted, solved
# again, until the rows left separate or those deleted weigh `stop_weight`.
# At most `rounds` programs within `work` (simplex iterations times the
# program's columns times p + 1, summed): a fixed budget, not a clock, so
# that the answer does not depend on the machine. After the first, each
# program sees only the rows within `near_margin` of its margin, and every
# other row is checked against its direction (the same optimum: see
# lp.cpp). A matrix, one direction (intercept last) per column, with the
# attributes "solves" and "work" (spent); empty without Clp.
elastic_directions <- function(z, cls, w, stop_weight, rounds = 40L, near_margin = 0.5,
                               work = elastic_work) {
  if (lp_solver() != "clp") return(matrix(0, ncol(z) + 1L, 0L))
  b <- .Call(C_quorvane_elastic, z, as.integer(cls), as.double(w), as.integer(rounds),
             as.double(stop_weight), as.double(near_margin), as.double(work))
  if (is.null(b)) interrupted()   # an interrupt is seen before each program
  b
}

# The 0/1 solver: Cbc when the package was built with it, else lpSolve; the
# option quorvane.mip = "lpSolve" asks for lpSolve.
mip_solver <- function() {
  if (!identical(getOption("quorvane.mip"), "lpSolve") && nzchar(.Call(C_quorvane_solvers)[["mip"]]))
    return("cbc")
  if (requireNamespace("lpSolve", quietly = TRUE)) "lpSolve" else ""
}

# A least-weight set of distinct rows meeting every subset, started from the
# rows `start`: its rows, weight, whether it is proven least (`optimal`) and
# `bound`, a weight no lighter set reaches (the solver's, rounded up: the
# weights are integers). Cbc stops at `nodes` of its branch and bound, at
# `seconds` (each 0: none) or at an interrupt; lpSolve has no limit. NULL
# when no set was found. No subsets: the empty set.
hitting_set <- function(subsets, mult, start = integer(), nodes = 0, seconds = 0) {
  if (!length(subsets))
    return(list(rows = integer(), weight = 0L, optimal = TRUE, bound = 0L, nodes = 0L))
  solver <- mip_solver()
  if (!nzchar(solver)) return(NULL)
  cols <- sort(unique(unlist(subsets)))
  weight <- as.double(mult[cols])
  if (solver == "cbc") {
    # Cbc runs without its heuristics (they cost more than the nodes they
    # save here), so it starts from a set that meets every subset
    start <- c(start, greedy_hits(subsets, mult, start))
    r <- .Call(C_quorvane_hitting_set, lapply(subsets, function(s) match(s, cols)), weight,
               as.integer(match(start[start %in% cols], cols)), c(as.double(seconds), nodes))
    if (is.null(r)) interrupted()   # the solver looks for an interrupt at each node
    chosen <- cols[r$chosen]
    bound <- as.integer(ceiling(r$bound - 1e-6))
    optimal <- r$optimal
    nodes <- r$nodes
  } else {
    a <- matrix(0, length(subsets), length(cols))
    for (k in seq_along(subsets)) a[k, match(subsets[[k]], cols)] <- 1
    r <- lpSolve::lp("min", weight, a, rep(">=", nrow(a)), rep(1, nrow(a)), all.bin = TRUE)
    if (r$status != 0) return(NULL)
    chosen <- cols[r$solution > 0.5]
    optimal <- TRUE
    bound <- as.integer(round(r$objval))
    nodes <- 0L   # lpSolve has no node limit
  }
  # the cover is checked here: every subset is hit
  if (!length(chosen) || !all(vapply(subsets, function(s) any(s %in% chosen), TRUE)))
    return(NULL)
  total <- as.integer(sum(mult[chosen]))
  list(rows = chosen, weight = total, optimal = optimal || bound >= total,
       bound = min(bound, total), nodes = nodes)
}
