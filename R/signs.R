# Under complete separation every estimable coefficient diverges, but the
# data need not fix its sign. The strictly separating hyperplanes form an
# open cone, so a coefficient takes both signs on it exactly when one of
# them has that coefficient 0: when the model without it still separates
# the classes completely (without the intercept: a hyperplane through the
# data's origin). Otherwise the cone is on one side of 0 and every
# separating hyperplane gives the coefficient one sign, the answer's.
#
# Each coefficient is decided in turn: first by the answer's hyperplane with
# that coefficient set to 0 (every row still beyond the tie tolerance on its
# side: both signs occur), then by the verdict's programs on the model
# without it, each answer checked as the verdict's are, within a work
# budget; what the budget leaves is not decided.

# For the model's coefficients (intercept first, named as $verdict$diverging):
# TRUE where every separating hyperplane gives it one sign, FALSE where
# both signs occur, NA where that is not decided (and for constant and
# aliased columns); NULL where the answer is not a complete separation
# with a hyperplane in the kept columns. rows: the phase's rows.
signs_phase <- function(fit, rows, kept_idx, run) {
  v <- fit$verdict
  if (v$verdict != "complete" || isTRUE(v$below_tolerance) || !run$binary ||
      !run$settings$intercept || !run$settings$certificate || isTRUE(run$settings$inner) ||
      length(rows$hidden) || !nzchar(lp_solver()) || !identical(names(fit$direction), fit$kept))
    return(NULL)
  phase("quorv: the coefficients' signs")
  above <- if (isFALSE(fit$class_one_above)) -1 else 1
  b <- c(above * fit$direction * fit$scale, -above * fit$threshold)
  either <- zero_keeps_apart(rows$z, rows$cls, b, fit$location / fit$scale)
  if (is.null(either)) return(NULL)
  estimable <- c(!("(Intercept)" %in% fit$aliased), !(fit$kept %in% fit$aliased))
  decided <- ifelse(either, FALSE, NA)
  decided[!estimable] <- NA
  # the slopes first: their programs cost less than a verdict through the origin
  open <- which(is.na(decided) & estimable)
  budget <- work_budget(signs_work)
  for (k in c(open[open > 1L], open[open == 1L])) {
    alone <- if (k == 1L) through_origin_separates(run, budget)
             else without_column_separates(rows, k - 1L, kept_idx, fit, run, budget)
    decided[k] <- !alone
  }
  # an intercept too small beside the terms it sums to show its sign
  intercept <- data_intercept(b, fit)
  if (isTRUE(decided[1L]) && !(abs(intercept$value) > 1e-8 * intercept$terms)) decided[1L] <- NA
  full <- stats::setNames(rep(NA, length(run$names_all) + 1L), c("(Intercept)", run$names_all))
  full[c("(Intercept)", fit$kept)] <- decided
  full
}

# The intercept in the data's units of the standardised hyperplane b
# (slopes, then the intercept at the columns' locations), with the size of
# the terms it sums.
data_intercept <- function(b, fit) {
  q <- length(b)
  per_unit <- b[-q] / fit$scale
  list(value = b[q] - sum_in_order(per_unit * fit$location),
       terms = abs(b[q]) + sum_in_order(abs(per_unit * fit$location)))
}

# For the intercept (in the data's units) and each slope of the hyperplane
# b on the rows z: whether with that coefficient set to 0 every row still
# lies beyond the tie tolerance on its class's side; NULL where b itself
# does not. Each change moves the rows' signed values by one column (or
# one constant): one pass over the rows each. mu: the columns' locations
# per unit of their scale, where the data's origin lies.
zero_keeps_apart <- function(z, cls, b, mu) {
  q <- length(b)
  slopes <- b[-q]
  s <- class_signs(cls)
  # sums in column order: the same bits on every machine
  signed <- s * (times_vector(z, slopes) + b[q])
  len2 <- sum_in_order(slopes^2)
  beyond <- function(values, len2) len2 > 0 && min(values) > tie_tolerance * sqrt(len2)
  if (!beyond(signed, len2)) return(NULL)
  through_origin <- beyond(signed + s * (sum_in_order(slopes * mu) - b[q]), len2)
  # each slope set to 0 in turn: the least of signed - s * z[, j] * slopes[j]
  least <- .Call(C_quorvane_least_without_columns, z, s, signed, as.double(slopes))
  c(through_origin, vapply(seq_along(slopes), function(j) {
    rest <- len2 - slopes[j]^2
    rest > 0 && least[j] > tie_tolerance * sqrt(rest)
  }, TRUE))
}

# Work against a cap, in units of about one program on a spread of the
# rows (see signs_work).
work_budget <- function(cap) {
  spent <- 0
  list(afford = function(cost) {
    if (spent + cost > cap) return(FALSE)
    spent <<- spent + cost
    TRUE
  })
}

# Whether the kept columns but the k-th still separate the classes
# completely (with the intercept): TRUE or FALSE as proven, NA where the
# programs cannot tell or the budget is spent. The programs run on a
# working set of rows, first a spread of them: where the set does not
# separate, neither do all rows; where its hyperplane leaves rows of all
# within the tie tolerance, they join the set (a spread of them), for at
# most 5 programs. With one column, the intercept alone cannot separate
# two classes.
without_column_separates <- function(rows, k, kept_idx, fit, run, budget) {
  p <- ncol(rows$z)
  if (p == 1L) return(FALSE)
  set <- seq_len(p)[-k]
  check <- data_check(run$u$x, rows$first, rows$cls, kept_idx[set], fit$location[set],
                      run$u$spread[kept_idx[set]], run$settings$threads)
  n <- nrow(rows$z)
  working <- spread_rows(seq_len(n), separators_spread)
  for (round in 1:5) {
    if (!budget$afford(program_cost(length(working), p))) return(NA)
    v <- decide_verdict(rows$z[working, set, drop = FALSE], rows$cls[working],
                        function(r, a) check(working[r], a), steps = 0L)
    if (identical(v$verdict, "overlap")) return(if (isFALSE(attr(v$weights, "tight"))) NA else FALSE)
    if (!identical(v$verdict, "separating")) return(NA)
    if (any(v$on_hyperplane)) return(if (isTRUE(v$exact)) FALSE else NA)
    if (length(working) == n) return(TRUE)
    if (!budget$afford(pass_cost(n, p))) return(NA)
    d <- v$direction
    failed <- which(margins(rows$z, rows$cls, c(append(d[-p], 0, k - 1L), d[p])) <= tie_tolerance)
    if (!length(failed)) return(TRUE)
    working <- sort(union(working, spread_rows(failed, separators_spread)))
  }
  NA
}

# The work of a program on `rows` rows of p columns and of a pass over n
# rows, in the units of signs_work.
program_cost <- function(rows, p) max(1, rows * p / (separators_spread * 50))
pass_cost <- function(n, p) n * p / 5e7

# Whether a hyperplane through the data's origin separates the classes
# completely: the model without an intercept, its verdict alone, as proven
# (a proof within the tie tolerance only is not taken); NA where it cannot
# tell or the budget is spent.
through_origin_separates <- function(run, budget) {
  if (!budget$afford(1 + as.double(nrow(run$x)) * ncol(run$x) / 7e4)) return(NA)
  settings <- utils::modifyList(run$settings, list(
    verdict_only = TRUE, refine = FALSE, intercept = FALSE, inner = TRUE, cluster = NULL))
  settings["directions"] <- list(NULL)
  settings["model_coef"] <- list(NULL)
  v <- separation_through_origin(run$x, run$y, run$weights, settings, run$fields$classes)$verdict
  switch(v$verdict,
         complete = TRUE,
         overlap = if (isFALSE(v$tight)) NA else FALSE,
         "quasi-complete" = if (isTRUE(v$exact)) FALSE else NA,
         NA)
}
