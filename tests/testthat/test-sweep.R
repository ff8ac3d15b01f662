# The exact least count in the plane and in space: against brute force on
# grids full of ties, duplicates and collinear rows, and on rows in general
# position; the same on any threads; in force only where it proves what it
# says.

# The suite runs with time_limit = 0 (no exact search); here the sweep runs.
quorv <- function(...) quorvane::quorv(..., time_limit = 60)

# The least count over lines by brute force: the directions a hair either
# side of the normal to each pair of rows, every threshold between distinct
# projections (on integer grids no two critical angles are closer).
least_by_brute_force <- function(x, y, w = rep(1, length(y))) {
  n <- nrow(x)
  best <- min(sum(w[y == 1]), sum(w[y == 0]))
  for (i in seq_len(n - 1L)) for (j in (i + 1L):n) {
    d <- x[j, ] - x[i, ]
    if (all(d == 0)) next
    for (turn in c(-1e-6, 1e-6)) {
      a <- atan2(d[2], d[1]) + pi / 2 + turn
      p <- drop(x %*% c(cos(a), sin(a)))
      o <- order(p)
      ones <- cumsum((w * y)[o]); zeros <- cumsum((w * (1 - y))[o])
      cut <- c(which(diff(p[o]) > 0), n)
      best <- min(best, ones[cut] + sum(w[y == 0]) - zeros[cut],
                  zeros[cut] + sum(w[y == 1]) - ones[cut])
    }
  }
  best
}

test_that("in the plane the count is the least over every line, proven, on ties and grids", {
  set.seed(11)
  swept <- 0L
  for (case in cases(1:40, 1:10)) {
    n <- sample(4:24, 1); g <- sample(c(2, 3, 6), 1)
    x <- matrix(sample(-g:g, 2 * n, TRUE), n)
    if (case %% 3 == 0) x[, 2] <- 2 * x[, 1] + sample(0:1, n, TRUE)   # rows on two lines
    y <- rbinom(n, 1, 0.5)
    if (length(unique(y)) < 2) next
    r <- quorv(x, y)
    least <- least_by_brute_force(x, y)
    expect_identical(r$count, as.integer(least), info = case)
    if (least > 0) {
      swept <- swept + 1L
      expect_identical(r$lower_by, "exact sweep", info = case)
      expect_identical(r$lower, r$count, info = case)
      expect_identical(r$exact$status, "proven", info = case)
    }
  }
  expect_gt(swept, length(cases(1:40, 1:10)) / 2)
})

# The least count over planes for rows in general position: the plane
# through each three rows, those three placed as they need.
least_plane_by_brute_force <- function(x, y) {
  n <- nrow(x)
  best <- min(sum(y), sum(1 - y))
  for (i in 1:(n - 2)) for (j in (i + 1):(n - 1)) for (k in (j + 1):n) {
    a <- x[j, ] - x[i, ]; b <- x[k, ] - x[i, ]
    normal <- c(a[2] * b[3] - a[3] * b[2], a[3] * b[1] - a[1] * b[3], a[1] * b[2] - a[2] * b[1])
    side <- drop(sweep(x, 2, x[i, ]) %*% normal)[-c(i, j, k)]
    cls <- y[-c(i, j, k)]
    best <- min(best, sum(side < 0 & cls == 1) + sum(side > 0 & cls == 0),
                sum(side > 0 & cls == 1) + sum(side < 0 & cls == 0))
  }
  best
}

test_that("in space the count is the least over every plane, reached, on grids too", {
  set.seed(1)
  for (case in cases(1:12, 1:3)) {
    n <- sample(6:20, 1)
    x <- matrix(rnorm(3 * n), n); y <- rbinom(n, 1, 0.5)
    if (length(unique(y)) < 2) next
    r <- quorv(x, y)
    expect_identical(r$count, as.integer(least_plane_by_brute_force(x, y)), info = case)
    if (r$count > 0) expect_identical(c(r$lower_by, r$lower), c("exact sweep", r$count))
  }
  # Grids: rows on common planes and lines, and equal rows of both classes.
  # A direction reaches the turn's count (so it is no less than the least),
  # and the random search never beats it (so, as far as it can tell, no more).
  for (case in cases(1:10, 1:3)) {
    n <- sample(10:40, 1)
    x <- matrix(sample(-2:2, 3 * n, TRUE), n); y <- rbinom(n, 1, 0.5)
    if (length(unique(y)) < 2) next
    r <- quorv(x, y, ndir = 3000)
    if (r$count == 0) next
    expect_identical(r$lower_by, "exact sweep", info = case)
    expect_identical(r$lower, r$count, info = case)
    expect_gte(r$search$count, r$count)
  }
})

test_that("weights count as copies, and threads change no bit", {
  set.seed(4)
  x <- matrix(sample(-3:3, 60, TRUE), 30); y <- rbinom(30, 1, 0.5); w <- sample(1:4, 30, TRUE)
  weighted <- quorv(x, y, weights = w)
  copies <- quorv(x[rep(1:30, w), ], y[rep(1:30, w)])
  expect_identical(weighted$lower_by, "exact sweep")
  expect_identical(c(weighted$lower, weighted$count), c(copies$lower, copies$count))
  expect_identical(weighted$count, as.integer(least_by_brute_force(x, y, w)))
  g <- gen_overlap(2, cases(3000, 600), 2, 1)
  one <- quorv(g$x, g$y, ndir = 200)
  three <- quorv(g$x, g$y, ndir = 200, threads = 3)
  expect_identical(one$lower_by, "exact sweep")
  expect_identical(one[c("count", "lower", "direction", "wrong_side")],
                   three[c("count", "lower", "direction", "wrong_side")])
})

test_that("a separation by less than the tie tolerance is complete when every line's signs prove it", {
  # rows equal up to the last bit, the line x1 + x2 = 2 + 2^-52 between
  # them; and a near-null direction of the design, x1 + x2 - 10 within
  # 2e-7 of 0 with the sign of the class. No verdict within the tie
  # tolerance may stand beside the exact 0 (these read quasi-complete and
  # "not checked" before).
  last_bit <- list(x = rbind(c(1, 1), c(1, 1) * (1 + 2^-52), c(0, 0), c(-1, .5), c(.5, -1),
                             c(3, 3), c(2.5, 3.5), c(3.5, 2)),
                   y = c(0, 1, 0, 0, 0, 1, 1, 1), diverging = c(-Inf, Inf, Inf))
  set.seed(1); x1 <- runif(200, 0, 10); e <- x1 + runif(200, 0, 10) - 10
  near_null <- list(x = cbind(x1 = x1, x2 = 10 - x1 + sign(e) * runif(200, 1e-7, 2e-7)),
                    y = as.integer(e > 0), diverging = c(-Inf, Inf, NA))  # x2 aliased, as in glm
  for (case in list(last_bit, near_null)) {
    r <- quorv(case$x, case$y)
    expect_identical(r$verdict$verdict, "complete")
    expect_true(r$verdict$below_tolerance)
    expect_identical(c(r$lower, r$lower_by), c("0", "exact sweep"))
    expect_identical(unname(r$verdict$diverging), case$diverging)
    expect_gt(r$count, 0L)   # within the tie tolerance rows still lie on every line
  }
  # equal rows of both classes: no line separates them, and no claim of it
  tied <- quorv(rbind(last_bit$x, c(0, 0)), c(last_bit$y, 1))
  expect_false(identical(tied$verdict$verdict, "complete"))
  expect_null(tied$verdict$below_tolerance)
})

test_that("the sweep claims only what it proves: not beyond three columns or off the data", {
  g <- gen_overlap(3, 60, 4, 1)
  expect_false(identical(quorv(g$x, g$y)$lower_by, "exact sweep"))
  # a column that is the rounded sum of two others: the rows lie off a plane
  # of space by the sums' rounding, which a plane may use; the lower end is
  # that of the data as given, at most the least over lines of the first two
  g <- gen_overlap(3, 60, 2, 1)
  r <- quorv(cbind(g$x, g$x[, 1] + g$x[, 2]), g$y)
  expect_lte(r$lower, least_by_brute_force(g$x, g$y))
  expect_gte(r$count, least_by_brute_force(g$x, g$y))
  # rows equal up to the last bit that a line separates exactly: no count is
  # called exact, and the print says a line separates them
  x <- rbind(c(1, 1), c(1, 1) * (1 + 2^-52), c(0, 0), c(-1, .5), c(.5, -1), c(3, 3),
             c(2.5, 3.5), c(3.5, 2))
  r <- quorv(x, c(0, 1, 0, 0, 0, 1, 1, 1))
  expect_identical(c(r$lower, r$lower_by), c("0", "exact sweep"))
  text <- paste(capture.output(print(summary(r))), collapse = " ")
  expect_no_match(text, "count is exact")
  expect_match(text, "a line of the plane separates the classes completely")
  # a column that an outlier puts beyond the exact range: no sweep
  x[1, 1] <- 1e300
  expect_false(identical(quorv(x, c(0, 1, 0, 0, 0, 1, 1, 1))$lower_by, "exact sweep"))
})

test_that("effort takes the sweep to more rows, and is checked", {
  skip_if(light, "the sweep of 270 rows in space takes a second")
  g <- gen_overlap(5, 270, 3, 1)
  expect_false(identical(quorv(g$x, g$y)$lower_by, "exact sweep"))
  more <- quorv(g$x, g$y, effort = 1.5)
  expect_identical(c(more$lower_by, more$lower), c("exact sweep", more$count))
  for (bad in list(0, -1, NA, "2", c(1, 2), 1e5))
    expect_error(quorv(g$x, g$y, effort = bad), "`effort` must be one positive number")
})
