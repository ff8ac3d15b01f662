# One extreme value must not move what counts as tied for the other rows,
# nor make a claim that the data as given refute.

outlier_data <- local({
  set.seed(1)
  n <- 200
  x1 <- runif(n)
  x2 <- rnorm(n)
  list(x1 = x1, x2 = x2, y = as.integer(x1 + 0.3 * x2 + rnorm(n, sd = 0.1) > 0.5))
})

test_that("an outlier in one column leaves the other rows' ties alone", {
  d <- outlier_data
  plain <- quorv(cbind(x1 = d$x1, x2 = d$x2), d$y)
  # the plain answer's hyperplane with row 1 removed as well: at most count + 1
  # must go whatever row 1 holds, and rows 2-200 overlap
  for (big in c(1e6, 1e10, 1e12)) {
    x1 <- d$x1
    x1[1] <- big
    r <- quorv(cbind(x1 = x1, x2 = d$x2), d$y)
    expect_lte(r$count, plain$count + 1L)
    expect_identical(r$verdict$verdict, "overlap", label = format(big))
  }
  # beyond 2^500 spreads the column keeps its spread's scale, its outliers
  # held back for the search: no claim is made, and the count, counted
  # again in the data as given, stays near the other rows' need
  for (big in c(1e300, -1e300)) {
    x1 <- d$x1
    x1[1] <- big
    x <- cbind(x1 = x1, x2 = d$x2)
    r <- quorv(x, d$y)
    expect_identical(r$verdict$verdict, "not checked")
    expect_match(r$verdict$reason, "column x1 holds values beyond 2\\^500")
    expect_true(is.na(r$lower))
    expect_lte(r$count, plain$count + 1L)
    given <- drop((x - rep(r$location, each = nrow(x))) %*% r$direction)
    expect_identical(r$projection[1], given[1], label = format(big))
    expect_identical(r$wrong_side, (given > r$threshold) != (d$y == 1L), label = format(big))
    expect_identical(r$count, sum(r$wrong_side))
  }
})

# The least number of rows to remove (brute force over the sets of rows)
# so that the rest are strictly separable, s (x b + b0) >= 1, s = +-1 the
# classes: by lpSolve on the rows as they are.
brute_count <- function(x, s) {
  n <- nrow(x)
  feasible <- function(keep) {
    a <- s[keep] * cbind(x[keep, , drop = FALSE], 1)
    q <- ncol(a)
    lpSolve::lp("min", rep(0, 2 * q), cbind(a, -a), rep(">=", nrow(a)), rep(1, nrow(a)))$status == 0
  }
  for (k in 0:n) for (out in utils::combn(n, k, simplify = FALSE))
    if (feasible(setdiff(seq_len(n), out))) return(k)
}

# Bounds on that minimum when the rows `far` hold values in the first
# column too large for a program beside the others, at sides `ends`: at
# least the minimum of the other rows alone (removing the far rows too
# leaves no more to remove), at most the minimum in the limit of far
# values, where a far row lies on the side of s b1 (end) for b1 != 0, or is
# a row without its first column for b1 = 0 (any answer of the limit holds
# for values far enough out).
count_bounds <- function(x, s, far, ends) {
  lo <- brute_count(x[-far, , drop = FALSE], s[-far])
  n <- nrow(x)
  feasible <- function(keep) {
    near <- setdiff(keep, far)
    outer <- intersect(keep, far)
    solve <- function(a) {
      q <- ncol(a)
      !nrow(a) || lpSolve::lp("min", rep(0, 2 * q), cbind(a, -a), rep(">=", nrow(a)),
                              rep(1, nrow(a)))$status == 0
    }
    rows <- s[near] * cbind(x[near, , drop = FALSE], 1)
    for (sgn in c(1, -1)) {
      side <- s[outer] * ends[match(outer, far)] * sgn
      if (all(side == 1) && solve(rbind(rows, c(sgn, rep(0, ncol(x)))))) return(TRUE)
    }
    solve(s[keep] * cbind(x[keep, -1, drop = FALSE], 1))
  }
  for (k in 0:n) for (out in utils::combn(n, k, simplify = FALSE))
    if (feasible(setdiff(seq_len(n), out))) return(c(lo, k))
}

test_that("with outliers at any size, in one row or several, no claim is refuted", {
  skip_if_not_installed("lpSolve")
  set.seed(23)
  sizes <- c(1e6, 1e10, 1e12, 1e300)
  wrong <- character()
  exact <- 0L
  for (k in 1:120) {
    n <- sample(7:9, 1)
    x <- cbind(a = round(rnorm(n), 1), b = round(rnorm(n), 1))
    y <- as.integer(x %*% c(1, 1) + rnorm(n, sd = 0.7) > 0)
    if (length(unique(y)) < 2) y[1:2] <- c(0L, 1L)
    far <- sample(n, sample(1:2, 1))
    ends <- sample(c(-1, 1), length(far), TRUE)
    big <- sizes[(k - 1) %% 4 + 1]
    data <- x
    data[far, 1] <- ends * big
    s <- ifelse(y == 1, 1, -1)
    # the minimum itself where a program can hold the values, else bounds on it
    truth <- if (big <= 1e6) rep(brute_count(data, s), 2) else count_bounds(x, s, far, ends)
    r <- quorv(data, y)
    claim <- function(ok, what) if (!ok) wrong <<- c(wrong, sprintf("set %d (%g): %s", k, big, what))
    claim(r$count >= truth[1], "count below the minimum")
    if (isTRUE(r$lower > 0)) claim(r$lower <= truth[2], "lower bound above the minimum")
    if (identical(r$lower, r$count) && !isFALSE(r$lower_tight)) {
      exact <- exact + 1L
      claim(r$count >= truth[1] && r$count <= truth[2], "a false exact count")
    }
    v <- r$verdict
    if (v$verdict == "complete") claim(truth[1] == 0, "a false complete separation")
    if (v$verdict == "overlap" && !isFALSE(v$tight)) claim(truth[2] > 0, "a false overlap")
    if (v$verdict == "quasi-complete" && isTRUE(v$exact)) claim(truth[2] > 0, "a false quasi-complete")
  }
  expect_identical(wrong, character())
  expect_gt(exact, 60L)   # the claims were made, not withheld
})

test_that("along a ladder of near ties the verdict changes once, from proven to within the tolerance", {
  skip_if_no_lp()
  label <- function(r) sub("^.*; ", "", sub("\\)$", "", format(r)))
  for (two in c(FALSE, TRUE)) {
    seen <- vapply(10^-(3:15), function(g) {
      d <- data.frame(x = c(0, 1, 1 - g, 2), y = c(0, 0, 1, 1))
      if (two) d$z <- c(0.3, -0.2, 0.1, 0.4)
      label(quorv(if (two) y ~ x + z else y ~ x, d, time_limit = 5))
    }, "")
    expect_lte(sum(seen[-1] != seen[-length(seen)]), 1L)
    if (!two) {
      expect_identical(seen[1], "overlap")
      expect_identical(seen[length(seen)], "quasi-complete within the tie tolerance")
    }
  }
})
