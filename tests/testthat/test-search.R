# Rows in general position whose classes overlap, for searches that run to the end.
overlap_rows <- function(n, p, seed) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n)
  list(x = x, sign = ifelse(x[, 1] + rnorm(n) > 0, 1L, -1L))
}

test_that("the generator runs through its states from 0 and stays in range", {
  states <- integer(6); seed <- 0L
  for (i in 1:6) { r <- randm_raw(seed); seed <- r$ISEED; states[i] <- seed
    expect_identical(r$U, seed / 65536) }
  expect_identical(states[1], 999L)
  expect_identical(states[2], (999L * 5761L + 999L) %% 65536L)
  seen <- logical(65536); seed <- 0L
  for (i in 1:65536) { seed <- randm_raw(seed)$ISEED; seen[seed + 1L] <- TRUE }
  expect_true(all(seen))
  expect_identical(randm_raw(-5L)$ISEED, as.integer(-5L * 5761L + 999L) %% 65536L - 65536L)
})

test_that("subsets are drawn in their fixed sequences", {
  d <- overlap_rows(10, 3, 1)
  subsets <- lapply(1:3, function(k) dep_raw(d$x, d$sign, ndir = k)$JSAMP)
  expect_identical(subsets, list(c(1L, 9L, 3L), c(9L, 7L, 2L), c(3L, 6L, 1L)))

  # NU = NP: draws 1, 5, 2, 5, 4, 1, 2, 3 refuse the repeats, and the subset holds
  # every row, so the rows collapse onto its hyperplane at once
  x <- diag(5) + 0.1 * (1:5)
  r <- dep_raw(x, c(1, -1, 1, -1, 1))
  expect_identical(r$JSAMP, c(1L, 5L, 2L, 4L, 3L))
  expect_identical(r$NSIN, -1L)
  expect_identical(r$NBEST, 5L)
  expect_identical(r$DIR, double(5))
})

test_that("a count of 0 ends the search at once, keeping that subset", {
  set.seed(4)
  x <- matrix(rnorm(80), 40)
  sign <- ifelse(x[, 1] - x[, 2] > 0, 1L, 0L)
  full <- dep_raw(x, sign, ndir = 500)
  expect_identical(full$NBEST, 0L)
  first <- which(vapply(1:500, function(k) dep_raw(x, sign, ndir = k)$NBEST, 1L) == 0L)[1]
  expect_gt(first, 1L)
  stopped <- dep_raw(x, sign, ndir = first)
  expect_identical(full$JSAMP, stopped$JSAMP)
  expect_identical(full$DIR, stopped$DIR)
})

test_that("the earliest direction reaching the smallest count is the one kept", {
  d <- overlap_rows(30, 2, 9)
  runs <- lapply(1:60, function(k) dep_raw(d$x, d$sign, ndir = k, xscale = c(2, 0.5)))
  counts <- vapply(runs, `[[`, 1L, "NBEST")
  expect_false(is.unsorted(rev(counts)))
  first <- which(counts == counts[60])[1]
  expect_lt(first, 60L)   # later subsets reach the same count and change nothing
  expect_identical(runs[[60]]$DIR, runs[[first]]$DIR)
  # the direction is the unit normal divided by the column scales
  expect_equal(sum((runs[[60]]$DIR * c(2, 0.5))^2), 1, tolerance = 1e-12)
})

test_that("a row on the wrong side adds its whole multiplicity", {
  x <- matrix(1:8 + 0, 8)
  sign <- c(0, 1, 0, 0, 1, 1, 1, 1)
  heavy <- c(5, 3, 5, 5, 1, 1, 1, 1)
  expect_identical(dep_raw(x, sign, mult = replace(heavy, 2, 1))$NBEST, 1L)
  r <- dep_raw(x, sign, mult = heavy, xscale = 4)
  expect_identical(r$NBEST, 3L)
  expect_identical(r$DIR, 1 / 4)    # one dimension: the column itself
  expect_identical(r$JSAMP, 1L)
})

test_that("NSIN adds degenerate subsets to its value on entry", {
  # pairs of rows with equal predictors: their subsets have two zero eigenvalues
  set.seed(8)
  x <- matrix(rep(rnorm(12), each = 2), ncol = 2)
  sign <- rep(c(1L, -1L), 12)
  from0 <- dep_raw(x, sign, ndir = 50)
  expect_gt(from0$NSIN, 0L)
  expect_identical(dep_raw(x, sign, ndir = 50, nsin = 5L)$NSIN, from0$NSIN + 5L)
})

test_that("NDIR = 0 evaluates nothing and touches nothing", {
  d <- overlap_rows(6, 2, 3)
  r <- dep_raw(d$x, d$sign, mult = c(1, 2, 1, 1, 3, 1), ndir = 0, nsin = 4L, dir = c(7, 8))
  expect_identical(r$NBEST, 9L)
  expect_identical(list(r$NSIN, r$DIR, r$JSAMP, r$PROJ, r$EVEC), list(4L, c(7, 8), integer(2),
                   double(6), double(4)))
})

test_that("no subset can be drawn without enough rows or dimensions: no direction, no hang", {
  d <- overlap_rows(3, 5, 1)
  r <- dep_raw(d$x, d$sign, ndir = 10)          # 3 distinct rows, 5 dimensions
  expect_identical(c(r$NBEST, r$NSIN), c(3L, 0L))
  expect_identical(r$JSAMP, integer(5))
  r0 <- dep_raw(matrix(0, 4, 0), c(1, 0, 1, 0), np = 0L)   # dimension 0
  expect_identical(c(r0$NBEST, r0$NSIN), c(4L, 0L))
})

test_that("signs far outside -1..1 give labels without overflow", {
  # found by fuzzing: (sign + 1) / 2 overflowed for the largest integer
  x <- matrix(c(1, 2, 3, 4, 5, 6, 2, 1, 4, 3, 6, 5), 6)
  r <- dep_raw(x, sign = c(.Machine$integer.max, -1, 1, 0, -.Machine$integer.max, 1), ndir = 20)
  expect_identical(r$IRESP[r$IDX == 1], as.integer(-2^30))   # the label wraps, as 32-bit arithmetic does
})
