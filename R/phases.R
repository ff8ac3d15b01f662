# The phases after the search, in order: candidate directions beyond the
# random search (the user's, logistic fits on the standardised predictors,
# refits without the observations on the wrong side, the elastic linear
# program), the verdict, the lower bound and the exact search. Each
# candidate is counted along its line exactly as the search counts (1e-6
# tie groups, both orientations, weights).

max_refine_rounds <- 10L
# The exact search runs on at most this many distinct rows.
max_exact_rows <- 5000L
# The elastic program's deletion runs on at most this many distinct rows in
# p columns (a fixed spread of them beyond), so that its cost stops growing
# with n: a program's work grows with its rows times p, and 20,000 rows at
# p = 5 take about half a second for all the rounds; never fewer than
# 10,000, below which a spread costs the count more than it saves, unless
# the first program would take more than half the work budget (some
# 12 (p + 1)^2 units per row on the benchmark's data): at p = 50 some 4,800
# rows. With p in the hundreds that leaves fewer rows than a program in
# p + 1 coefficients needs (10 per coefficient; see elastic_fits), and the
# program is not tried.
elastic_rows <- function(p) {
  q <- p + 1
  as.integer(min(max(10000, min(20000, floor(1.2e5 / q))), floor(elastic_work / (24 * q^2))))
}
elastic_fits <- function(p) elastic_rows(p) >= 10L * (p + 1L)

# The standardised distinct rows (first occurrences `first`), as the search
# saw them before any reduction: (x - median) / scale, subtracting first, in
# the routine's units u (each column scaled here by its power of two, as the
# search scaled it: the same numbers as in the data's units, without their
# overflow); compiled, one pass over each column, columns on `threads`.
standardised_rows <- function(u, fit, kept_idx, first, threads = 1L) {
  .Call(C_quorvane_standardised_rows, u$x, as.integer(first), as.integer(kept_idx),
        as.double(u$ex), as.double(fit$location), as.double(fit$scale), as.integer(threads))
}

# The count along direction v (standardised units, one entry per kept
# column) for the distinct rows z of classes cls with multiplicities mult: the
# unit direction, its line (sums in column order, from 0) and the routine's
# count with its tie groups and threshold (the line ordered on `threads`).
line_count <- function(v, z, cls, mult, threads = 1L) {
  v <- v / sqrt(sum(v^2))
  line <- .Call(C_quorvane_project_line, z, as.double(v))
  r <- .Call(C_quorvane_count_line, line, as.integer(2L * cls - 1L), as.integer(mult),
             as.integer(threads))
  c(r, list(line = line, v = v))
}

# The same, with the wrong-side observations.
count_along <- function(v, z, cls, fit, threads = 1L) {
  r <- line_count(v, z, cls, fit$multiplicity, threads)
  list(count = r$count, v = r$v,
       sides = line_sides(r$line, r$group, r$cut_after, r$ones_above, cls == 1L, fit$row))
}

# A logistic regression of the class on the standardised rows, with the
# rows' multiplicities as weights: Newton steps in compiled code on
# `threads` threads (the same result on any number), from `start` (intercept
# first) or 0, stopping as glm does, or (until_separated) at the first step
# whose slopes separate the classes by more than a tie group: on separated
# rows every later step only lengthens them. Returns the coefficients, or
# NULL when no slope is finite and nonzero; fits that diverge still give one.
logistic_fit <- function(z, cls, w, start = NULL, threads = 1L, steps = logistic_steps,
                         until_separated = FALSE) {
  b <- .Call(C_quorvane_logistic, z, as.integer(cls), as.double(w),
             if (!is.null(start)) as.double(start), steps, as.integer(threads),
             isTRUE(until_separated))
  if (is.null(b)) interrupted()
  b <- as.vector(b)
  b[!is.finite(b)] <- 0
  if (!any(b[-1L] != 0)) NULL else b
}
logistic_steps <- 25L
# A refit without the wrong side is fitted to rows its start separates: it
# diverges and would take every step. Its direction is what counts, and it
# settles within a dozen steps (counts within 0.1% either way of 25 steps
# at 10^5 rows), at half the cost.
refit_steps <- 12L
# Refits go on while each gains at least a thousandth of the count or a row
# for each refit_work units of its Newton steps (a step costs n ((p + 1)^2
# + 300): the products of the cross-product, and the exponential, logarithm
# and weights of each row; 5e8 units take about a tenth of a second here):
# at 10^6 rows one costs half a second or more for a handful of rows (at
# p = 20, 60,715 -> 60,709 -> ... -> 60,662 in ten, 12 s), where up to 10^5
# rows each costs a few hundredths, and at p = 300 each gains a percent or
# more.
refit_gain <- 1000
refit_work <- 5e8
refit_paid <- function(gain, count, n, p)
  gain >= min(count / refit_gain, refit_steps * n * ((p + 1)^2 + 300) / refit_work)

# A refit starts from the last fit, shrunk to a norm of max_start_norm when
# it diverged beyond it: from there the weights p (1 - p) of most rows have
# underflowed, and Newton's steps would not move.
refit_start <- function(b) {
  size <- sqrt(sum(b^2))
  if (size > max_start_norm) b * (max_start_norm / size) else b
}
max_start_norm <- 20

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
elastic_work <- 1e9

# The phases after the search, each in turn on the standardised distinct
# rows: candidate directions, the verdict, the lower bound and the exact
# search; then the answer takes what they found. The best candidate, when
# one beats the search, becomes the answer; the search's own result stays
# in $search. With verdict_only the verdict ends them, and the programs' own
# verdict is kept in $decided, to be passed back as `decided` after a
# search on the same rows.
after_search <- function(fit, u, kept_idx, directions, model_coef, refine, certificate,
                         names_all, time_limit, threads = 1L, verdict_only = FALSE,
                         decided = NULL) {
  first <- match(seq_len(fit$distinct_rows), fit$row)   # first observation of each row
  # a column scaled below its spread ties what its spread tells apart: no
  # claim rests on such ties
  hidden <- names_all[kept_idx][u$shrunk[kept_idx]]
  if (length(hidden)) certificate <- FALSE
  rows <- list(z = standardised_rows(u, fit, kept_idx, first, threads), cls = fit$class[first],
               w = fit$multiplicity)
  # every certificate is also checked in the data's own numbers
  rows$in_data <- data_check(u$x, first, rows$cls, kept_idx, fit$location, u$spread[kept_idx],
                             threads)
  cand <- candidates(fit, rows, threads)
  if (!is.null(directions))
    for (k in seq_len(ncol(directions)))
      cand$consider(directions[kept_idx, k] * fit$scale, sprintf("directions[, %d]", k))
  if (refine) {
    if (!is.null(model_coef))
      cand$consider(model_coef[kept_idx] * fit$scale, "the model's coefficients")
    fitted_candidates(cand, rows, threads)
  } else if (verdict_only && certificate && ncol(rows$z) > verdict_first_columns &&
             nrow(rows$z) > ncol(rows$z) + 1L) {
    # with many columns the programs over every row cost far more than a fit
    # (5000 x 300: 30 s against 0.4 s), and a fit that separates is the proof
    first_fit(cand, rows, threads)
  }
  verdict <- verdict_phase(cand, rows, certificate, decided)
  if (verdict_only) {
    fit <- adopt(fit, first, cand, verdict, NULL, list(status = "not run"), names_all)
    fit$decided <- attr(verdict, "decided")   # for the phases after a search
    return(fit)
  }
  # the bound and the exact search are bounded by their work budgets;
  # time_limit caps both together, as the user's safety net
  started <- proc.time()[["elapsed"]]
  bounds <- bound_phase(cand, rows, certificate, time_limit)
  exact <- exact_phase(cand, rows, bounds, time_limit,
                       left = time_limit - (proc.time()[["elapsed"]] - started))
  fit <- adopt(fit, first, cand, verdict, bounds, exact, names_all)
  if (length(hidden) && fit$verdict$verdict == "not checked")
    fit$verdict$reason <- paste0(if (length(hidden) == 1L) "column " else "columns ",
                                 paste(hidden, collapse = ", "), " hold", if (length(hidden) == 1L) "s",
                                 " values beyond 2^500 times the spread of the rest, ",
                                 "which the linear programs cannot resolve")
  fit
}

# The candidates so far: each direction tried is counted along its line,
# and the first with the smallest count is kept; the search's result stays
# the best unless a candidate is strictly better.
candidates <- function(fit, rows, threads) {
  cand <- new.env(parent = emptyenv())
  cand$best <- NULL
  cand$count <- if (fit$direction_found) fit$count else .Machine$integer.max
  cand$tried <- character(0)
  first <- match(seq_len(fit$distinct_rows), fit$row)
  # the wrong side of the best direction so far, per distinct row
  searched_wrong <- if (fit$direction_found) fit$wrong_side[first]
  cand$wrong_rows <- function() if (!is.null(cand$best)) cand$best$sides$wrong_row else searched_wrong
  # each distinct row's distance from the best direction's threshold, along
  # its line (NULL without one)
  cand$nearness <- function() {
    line <- if (!is.null(cand$best)) cand$best$sides else if (fit$direction_found) fit
    if (is.null(line) || !is.finite(line$threshold)) return(NULL)
    abs(line$projection[first] - line$threshold)
  }
  cand$consider <- function(v, label) {
    if (is.null(v) || !all(is.finite(v)) || !any(v != 0)) return(FALSE)
    cand$tried <- c(cand$tried, label)
    found <- count_along(v, rows$z, rows$cls, fit, threads)
    if (found$count < cand$count) {
      cand$best <- c(found, found_by = label)
      cand$count <- found$count
      return(TRUE)
    }
    FALSE
  }
  cand
}

# The logistic fit on every row, a candidate; its coefficients. A fit that
# separates ends there: count 0, and nothing after it is needed.
first_fit <- function(cand, rows, threads) {
  b <- logistic_fit(rows$z, rows$cls, rows$w, threads = threads, until_separated = TRUE)
  cand$consider(b[-1L], "logistic fit")
  b
}

# The logistic fit, refits without the observations on the wrong side, and
# the elastic linear program with its rounds of deletion.
fitted_candidates <- function(cand, rows, threads) {
  phase("quorv: candidate fits")
  z <- rows$z; cls <- rows$cls; w <- rows$w
  # With at least as many coefficients as distinct rows the fit's Newton
  # steps cost (p + 1)^3 and find nothing that the linear programs do not
  # settle (such rows are all but always separable): they are skipped.
  if (ncol(z) + 1L >= nrow(z)) return(invisible())
  b <- first_fit(cand, rows, threads)
  for (round in seq_len(max_refine_rounds)) {
    if (cand$count == 0L) break
    wrong_row <- cand$wrong_rows()
    if (is.null(wrong_row)) break
    keep <- !wrong_row
    if (length(unique(cls[keep])) < 2L) break
    # each refit starts from the last fit; the rows set aside get weight 0
    # (no copy of the rows)
    b <- logistic_fit(z, cls, w * keep, refit_start(b), threads, refit_steps)
    before <- cand$count
    if (!cand$consider(b[-1L], sprintf("refit %d without the wrong side", round))) break
    if (!refit_paid(before - cand$count, before, nrow(z), ncol(z))) break
  }
  if (cand$count > 0L && elastic_fits(ncol(z))) {
    phase("quorv: elastic linear program")
    rows <- spread_rows(seq_len(nrow(z)), elastic_rows(ncol(z)))
    whole <- length(rows) == nrow(z)
    # deletion stops once the rows deleted weigh the count's share of them
    spread <- if (!whole) z[rows, , drop = FALSE]
    b <- if (whole) elastic_directions(z, cls, w, cand$count)
         else elastic_directions(spread, cls[rows], w[rows],
                                 cand$count * (sum(as.double(w[rows])) / sum(as.double(w))))
    rounds <- seq_len(ncol(b))
    if (!whole && length(rounds) > 2L) {
      # on a spread, each round's direction is counted there, and the two
      # best on every row
      on_spread <- vapply(rounds, function(k)
        line_count(b[-nrow(b), k], spread, cls[rows], w[rows], threads)$count, 0L)
      rounds <- sort(order(on_spread)[1:2])
    }
    for (k in rounds)
      cand$consider(b[-nrow(b), k], if (k == 1L) "elastic linear program"
                    else sprintf("elastic linear program, round %d of deletion", k))
  }
}

# Complete separation when a candidate reached 0; otherwise, when asked for,
# the linear programs' verdict (`decided` when they ran before on these
# rows), whose separating direction is a candidate. The programs' own
# verdict is kept as the attribute "decided".
verdict_phase <- function(cand, rows, certify, decided = NULL) {
  if (certify && is.null(decided)) phase("quorv: verdict (linear programs)")
  verdict <- if (cand$count == 0L) list(verdict = "complete", reason = "")
             else if (certify) decided %||% decide_verdict(rows$z, rows$cls, rows$in_data)
             else list(verdict = "not checked", reason = "not asked for")
  raw <- verdict
  if (identical(verdict$verdict, "separating")) {
    q <- length(verdict$direction)
    cand$consider(verdict$direction[-q], verdict$by %||% "linear program")
    verdict$verdict <- if (cand$count == 0L) "complete"
                       else if (any(verdict$on_hyperplane)) "quasi-complete"
                       else "not checked"
    if (verdict$verdict == "not checked")
      verdict$reason <- "the linear program's direction did not separate when counted"
  }
  structure(verdict, decided = raw)
}

# The lower bound, when asked for and the count is positive; NULL otherwise.
bound_phase <- function(cand, rows, certify, time_limit) {
  if (cand$count == 0L || !certify) return(NULL)
  phase("quorv: lower bound")
  lower_bound(rows$z, rows$cls, as.integer(rows$w), cand$wrong_rows() %||%
                rep(FALSE, length(rows$cls)),
              programs = nzchar(lp_solver()), seconds = time_limit, in_data = rows$in_data,
              nearness = cand$nearness())
}

# The exact search where the bounds leave a gap it may close (see hopeful),
# on at most max_exact_rows rows, with `left` of the user's cap; the
# directions it finds are candidates.
exact_phase <- function(cand, rows, bounds, time_limit, left) {
  exact <- list(status = if (cand$count == 0L) "proven" else "not run")
  subsets <- lapply(bounds$certificates, `[[`, "rows")
  wanted <- !is.null(bounds) && bounds$lower < cand$count && time_limit > 0 &&
    nrow(rows$z) <= max_exact_rows && hopeful(bounds$lower, cand$count)
  # lpSolve's 0/1 programs have no node limit and do not see Ctrl-C: without
  # Cbc the exact search would have no budget, so it does not run
  if (wanted && mip_solver() != "cbc") {
    exact$status <- "no solver"
  } else if (wanted) {
    phase("quorv: exact search")
    took <- system.time(exact <- if (left > 0)
      exact_minimum(rows$z, rows$cls, as.integer(rows$w), subsets, cand$count, seconds = left,
                    in_data = rows$in_data)
      else list(status = "time limit", lower = 0L, subsets = subsets))[["elapsed"]]
    for (d in exact$directions) cand$consider(d, "exact search")
    exact$seconds <- took
  } else if (!is.null(bounds) && bounds$lower == cand$count) {
    exact$status <- "proven"
  } else if (!is.null(bounds) && length(bounds$certificates) && mip_solver() == "cbc") {
    # no exact search, but its first step still bounds: a lightest set of
    # rows meeting every checked group weighs at least what the packing
    # proves, often more (within what is left of the user's cap)
    budget <- exact_budget(nrow(rows$z), ncol(rows$z))
    met <- hitting_bound(subsets, as.integer(rows$w), nodes = budget$nodes,
                         seconds = if (time_limit > 0) max(left, 0.01) else 0)
    if (!is.null(met) && met > bounds$lower)
      exact <- list(status = "not run", lower = min(met, cand$count), subsets = subsets)
  }
  exact
}

# Whether the exact search has a chance within its budget: the bounds at
# most a quarter of the count apart (8 at least). Farther apart, its rounds
# would add groups a few at a time and stop at the budget far from either.
hopeful <- function(lower, count) count - lower <= max(8L, count %/% 4L)

# The answer takes what the phases found: the verdict with its evidence,
# the bound and its groups (as observations), the exact search, and the
# best candidate when it beat the search.
adopt <- function(fit, first, cand, v, bounds, exact, names_all) {
  fit$candidates <- cand$tried
  fit$verdict <- list(verdict = v$verdict, reason = v$reason)
  if (v$verdict == "quasi-complete") {
    fit$verdict$on_hyperplane <- v$on_hyperplane[fit$row]
    fit$verdict$exact <- v$exact
    fit$verdict$diverging <- diverging_coefficients(v$direction, fit, names_all)
    fit$verdict$direction <- v$direction   # for a model without an intercept; then dropped
  }
  if (v$verdict == "overlap") {
    fit$verdict$weights <- as.vector(v$weights)
    fit$verdict$tight <- !isFALSE(attr(v$weights, "tight"))
  }
  if (!is.null(bounds)) {
    fit$lower <- max(bounds$lower, exact$lower %||% 0L)
    fit$lower_by <- if (fit$lower > bounds$lower) "hitting set" else "groups"
    fit$lower_stopped <- nzchar(bounds$stopped)
    fit$lower_certificates <- lapply(bounds$certificates, function(cert)
      list(rows = first[cert$rows], weights = cert$weights, times = cert$times,
           distance = cert$distance, tight = cert$tight %||% TRUE))
    # whether every group the bound rests on holds to the programs' accuracy
    # in the data, not only within the tie tolerance
    groups_tight <- all(vapply(bounds$certificates, function(cert) !isFALSE(cert$tight), TRUE))
    if (fit$lower_by == "hitting set")
      groups_tight <- groups_tight && all_tight(exact$subsets)
    fit$lower_tight <- groups_tight
  }
  if (v$verdict == "overlap" && !isTRUE(fit$lower >= 1L)) {  # NA: no bound was sought
    fit$lower <- 1L   # no hyperplane separates: at least one observation must go
    fit$lower_by <- "overlap"
  }
  # what the user's time cap stopped: a result that may differ elsewhere
  fit$time_limited <- identical(bounds$stopped, "time limit") ||
    identical(exact$status, "time limit")
  fit$exact <- list(status = exact$status, seconds = exact$seconds %||% 0,
                    subsets = lapply(exact$subsets, function(s) first[s]))
  b <- cand$best
  if (!is.null(b)) {
    fit$count <- b$count
    fit$direction <- stats::setNames(b$v / fit$scale, fit$kept)
    fit$direction_found <- TRUE
    fit[c("wrong_side", "projection", "threshold", "class_one_above")] <-
      b$sides[c("wrong_side", "projection", "threshold", "class_one_above")]
    fit$found_by <- b$found_by
  }
  fit
}
