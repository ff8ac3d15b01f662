# Candidate directions beyond the random search: the user's, logistic fits
# on the standardised predictors, refits without the observations on the
# wrong side, and the elastic linear program with its rounds of deletion.
# Each is counted along its line (lines.R); the first with the smallest
# count is kept.

max_refine_rounds <- 10L

# The elastic program's deletion runs on at most this many distinct rows in
# p columns (a fixed spread of them beyond): a program's work grows with its
# rows times p. On a spread of less than half the rows its directions beat
# the refits' on none of 32 generated sets (3 * 10^4 to 10^6 rows in 2 to
# 50 columns: normal, t3, outlying rows), for up to 0.6 s, so beyond twice
# this many it is not tried; on half of them they still may (2 * 10^4 x 20
# binary columns: 1997 against 2017). Never fewer than 10,000, unless the
# first program would take more than half the work budget (some
# 12 (p + 1)^2 units per row on the benchmark's data). With p in the
# hundreds that leaves fewer rows than a program in p + 1 coefficients
# needs (10 per coefficient; see elastic_fits), and the program is not
# tried at all.
elastic_rows <- function(p) {
  q <- p + 1
  as.integer(min(max(10000, min(20000, floor(1.2e5 / q))), floor(elastic_work / (24 * q^2))))
}
elastic_fits <- function(p) elastic_rows(p) >= 10L * (p + 1L)

# A logistic regression of the class on the standardised rows, with the
# rows' multiplicities as weights (w; NULL: each 1): Newton steps in
# compiled code on `threads` threads (the same result on any number), from
# `start` (intercept first) or 0, stopping as glm does, or (until_separated)
# at the first step whose slopes separate the classes by more than a tie
# group: on separated rows every later step only lengthens them. From 0 on
# more rows than a spread (program_rows), the fit on a spread of them is
# the start: from there the fit on every row takes about half its steps
# (10^5 x 300: 5 instead of 9, each costing five of the spread's). Returns
# the coefficients, or NULL when no slope is finite and nonzero; fits that
# diverge still give one.
# With `taken` (an environment), the steps the fit on every row took go to
# taken$steps: fewer than `steps` where it converged (or separated).
logistic_fit <- function(z, cls, w, start = NULL, threads = 1L, steps = logistic_steps,
                         until_separated = FALSE, taken = NULL) {
  if (is.null(start) && nrow(z) > program_rows) {
    spread <- spread_rows(seq_len(nrow(z)))
    start <- newton_steps(z[spread, , drop = FALSE], cls[spread], if (!is.null(w)) w[spread],
                          NULL, threads, steps, until_separated)
  }
  b <- newton_steps(z, cls, w, start, threads, steps, until_separated, taken)
  b[!is.finite(b)] <- 0
  if (!any(b[-1L] != 0)) NULL else b
}
newton_steps <- function(z, cls, w, start, threads, steps, until_separated, taken = NULL) {
  b <- .Call(C_quorvane_logistic, z, as.integer(cls), if (!is.null(w)) as.double(w),
             if (!is.null(start)) as.double(start), steps, as.integer(threads),
             isTRUE(until_separated))
  if (is.null(b)) interrupted()
  if (!is.null(taken)) taken$steps <- attr(b, "steps")
  as.vector(b)
}
logistic_steps <- 25L
# A refit without the wrong side is fitted to rows its start separates: it
# diverges and would take every step. Its direction is what counts, and it
# settles within a dozen steps (counts within 0.1% either way of 25 steps
# at 10^5 rows), at half the cost.
refit_steps <- 12L
# A refit starts from the last fit, shrunk to a norm of max_start_norm when
# it diverged beyond it: from there the weights p (1 - p) of most rows have
# underflowed, and Newton's steps would not move. Shrunk further, most rows
# weigh again and the first steps sum over all of them (a norm of 20 cost
# 2.2 s more at 10^5 x 300, for the same counts within 0.4%); at 160 the
# steps no longer move far enough (10^4 x 300: 866 against 765).
refit_start <- function(b) {
  size <- sqrt(sum(b^2))
  if (size > max_start_norm) b * (max_start_norm / size) else b
}
max_start_norm <- 80

# On more than program_rows rows, a refit's steps run on a copy of the
# rows whose weight counts at its start: those with |x b| below
# refit_reach (beyond it p (1 - p) is below e^-30, and the fit's steps
# leave such rows out already), where they are at most three quarters of
# the rows and more than the coefficients. As the refit lengthens b, the
# others only weigh less. At 10^5 x 300 the refits take 0.5 s less; there,
# at 10^5 x 20 to 100 and at 3*10^4 x 50 the counts are the same. NULL
# where every row is summed.
refit_rows <- function(z, w, start) {
  if (nrow(z) <= program_rows) return(NULL)
  reach <- abs(times_vector(z, start[-1L]) + start[1L])
  on <- which(reach < refit_reach & w > 0)
  if (length(on) > 0.75 * nrow(z) || length(on) <= ncol(z) + 1L) NULL else on
}
refit_reach <- 30

# The candidates so far: each direction tried is counted along its line,
# and the first with the smallest count is kept; the search's result stays
# the best unless a candidate is strictly better. With zero_sides, a best
# gets its sides (the observations' wrong side, projections, threshold)
# only at a count of 0: the verdict's pass before a search is the answer
# only then.
candidates <- function(fit, rows, threads, zero_sides = FALSE) {
  cand <- new.env(parent = emptyenv())
  cand$best <- NULL
  cand$count <- if (fit$direction_found) fit$count else .Machine$integer.max
  cand$tried <- character(0)
  first <- first_observations(fit$row, fit$distinct_rows)
  # the wrong side of the best direction so far, per distinct row
  searched_wrong <- if (fit$direction_found) fit$wrong_side[first]
  cand$wrong_rows <- function() if (!is.null(cand$best)) cand$best$sides$wrong_row else searched_wrong
  # each distinct row's place along the best direction's line, from its
  # threshold (NULL without one)
  cand$along <- function() {
    line <- if (!is.null(cand$best)) cand$best$sides else if (fit$direction_found) fit
    if (is.null(line) || !is.finite(line$threshold)) return(NULL)
    line$projection[first] - line$threshold
  }
  # `known`: v's count on these rows from an earlier pass, where there was
  # one; a count no better than the best needs no pass over the rows.
  # last_count: the count of the last direction counted, or a bound at
  # least the best's where it could not beat it (either says whether it can)
  cand$consider <- function(v, label, known = NULL) {
    if (is.null(v) || !all(is.finite(v)) || !any(v != 0)) return(FALSE)
    cand$tried <- c(cand$tried, label)
    if (!is.null(known) && known >= cand$count) return(FALSE)
    # the last candidate's vectors as long as the rows may outlive a young
    # collection, and their pages lie among the heap's free ones
    collect_rows(rows$z)
    found <- count_along(v, rows$z, rows$cls, fit, threads, below = cand$count,
                         sides_below = if (zero_sides) 1L else cand$count)
    cand$last_count <- found$count
    if (found$count < cand$count) {
      cand$best <- c(found, found_by = label)
      cand$count <- found$count
      return(TRUE)
    }
    FALSE
  }
  cand
}

# The candidates of one call: the user's directions and the model's
# coefficients (settings), then the fits and the elastic rounds when asked
# to refine; for the verdict alone on many columns, the first fit only (the
# programs over every row cost far more than a fit, and a fit that
# separates is the proof). `fitted`: the verdict's logistic fit on these
# rows with unit weights, where it made one before the search.
candidate_phase <- function(cand, rows, fit, kept_idx, settings, verdict_only, certify,
                            fitted = NULL) {
  directions <- settings$directions
  if (!is.null(directions))
    for (k in seq_len(ncol(directions)))
      cand$consider(directions[kept_idx, k] * fit$scale, sprintf("directions[, %d]", k))
  if (settings$refine && !verdict_only) {
    if (!is.null(settings$model_coef))
      cand$consider(settings$model_coef[kept_idx] * fit$scale, "the model's coefficients")
    fitted_candidates(cand, rows, settings$threads,
                      elastic_budget(fit$subsets, nrow(rows$z), ncol(rows$z)), fitted)
  } else if (verdict_only && certify && ncol(rows$z) > verdict_first_columns &&
             nrow(rows$z) > ncol(rows$z) + 1L) {
    first_fit(cand, rows, settings$threads)
  }
}

# The logistic fit on every row, a candidate; its coefficients. A fit that
# separates ends there: count 0, and nothing after it is needed. `fitted`,
# the same fit with unit weights, stands for it where every row has weight 1
# (the fit's bits are the same on any threads).
first_fit <- function(cand, rows, threads, fitted = NULL) {
  b <- if (!is.null(fitted) && all(rows$w == 1)) fitted
       else logistic_fit(rows$z, rows$cls, rows$w, threads = threads, until_separated = TRUE)
  cand$first_fit <- b   # for the verdict after it: at its optimum, overlap weights
  cand$consider(b[-1L], "logistic fit")
  b
}

# The logistic fit, refits without the observations on the wrong side, and
# the elastic linear program with its rounds of deletion, within
# `elastic_units` of work (elastic_budget()); `fitted` as for first_fit().
fitted_candidates <- function(cand, rows, threads, elastic_units, fitted = NULL) {
  phase("quorv: candidate fits")
  z <- rows$z; cls <- rows$cls; w <- rows$w
  # With at least as many coefficients as distinct rows the fit's Newton
  # steps cost (p + 1)^3 and find nothing that the linear programs do not
  # settle (such rows are all but always separable): they are skipped.
  if (ncol(z) + 1L >= nrow(z)) return(invisible())
  b <- first_fit(cand, rows, threads, fitted)
  for (round in seq_len(max_refine_rounds)) {
    if (cand$count == 0L) break
    wrong_row <- cand$wrong_rows()
    if (is.null(wrong_row)) break
    keep <- !wrong_row
    if (length(unique(cls[keep])) < 2L) break
    # each refit starts from the last fit; the rows set aside get weight 0
    start <- refit_start(b)
    collect_young(z)
    on <- refit_rows(z, w * keep, start)
    b <- if (is.null(on)) logistic_fit(z, cls, w * keep, start, threads, refit_steps)
         else logistic_fit(z[on, , drop = FALSE], cls[on], w[on], start, threads, refit_steps)
    before <- cand$count
    if (!cand$consider(b[-1L], sprintf("refit %d without the wrong side", round))) break
    if (!refit_paid(before - cand$count, before, nrow(z), ncol(z))) break
  }
  if (cand$count > 0L && elastic_fits(ncol(z)) && nrow(z) <= 2L * elastic_rows(ncol(z))) {
    phase("quorv: elastic linear program")
    rows <- spread_rows(seq_len(nrow(z)), elastic_rows(ncol(z)))
    whole <- length(rows) == nrow(z)
    # deletion stops once the rows deleted weigh the count's share of them
    spread <- if (!whole) z[rows, , drop = FALSE]
    b <- if (whole) elastic_directions(z, cls, w, cand$count, work = elastic_units)
         else elastic_directions(spread, cls[rows], w[rows],
                                 cand$count * (sum(as.double(w[rows])) / sum(as.double(w))),
                                 work = elastic_units)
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
