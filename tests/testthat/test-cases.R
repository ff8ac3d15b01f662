# From the data to the cases: weights that are not whole numbers weigh
# the observations; the count is the weight on the wrong side.

# The least weight on the wrong side of any threshold along x (either
# orientation), where equal values of both classes go together: brute
# force over the thresholds between distinct values.
least_weight_1d <- function(x, y, w) {
  cuts <- c(-Inf, sort(unique(x)))
  best <- Inf
  for (t in cuts) for (above in c(TRUE, FALSE)) {
    one_side <- if (above) x > t else x <= t
    best <- min(best, sum(w[one_side != (y == 1)]))
  }
  best
}

# Sums in order from 0, as the package adds weights (the same bits on every
# machine, where sum() may carry extra precision).
in_order <- function(v) Reduce(`+`, v, 0)

test_that("weights in halves give the whole-number answer halved, bit for bit", {
  set.seed(4)
  d <- data.frame(x1 = rnorm(60), x2 = rnorm(60))
  d$y <- as.integer(d$x1 + rnorm(60) > 0)
  w <- rep(c(1, 2, 3), 20)
  whole <- quorv(y ~ x1 + x2, d, weights = w)
  half <- quorv(y ~ x1 + x2, d, weights = w / 2)
  expect_identical(half$wrong_side, whole$wrong_side)
  expect_identical(half$verdict$verdict, whole$verdict$verdict)
  for (k in c("count", "lower", "upper", "n"))
    expect_identical(sprintf("%a", half[[k]]), sprintf("%a", whole[[k]] / 2), label = k)
  expect_identical(half$weights, w / 2)
  expect_identical(half$multiplicity, whole$multiplicity / 2)
})

test_that("decimal weights: the count is a weight that a threshold reaches, the bound below the least", {
  set.seed(6)
  cases <- list(
    decimals = list(x = rnorm(80), w = rep(c(0.1, 0.3, 0.7, 1.1), 20)),
    survey = list(x = round(rnorm(120), 1), w = runif(120, 0.5, 800)),
    # a weight far below the rest is kept: it still weighs its observation
    tiny = list(x = rnorm(50), w = c(1e-9, rep(1, 49)))
  )
  for (nm in names(cases)) {
    k <- cases[[nm]]
    y <- as.integer(k$x + rnorm(length(k$x)) > 0)
    r <- quorv(cbind(x = k$x), y, weights = k$w)
    least <- least_weight_1d(k$x, y, k$w)
    expect_identical(r$n, in_order(k$w), label = nm)
    expect_identical(r$count, in_order(k$w[r$wrong_side]), label = nm)
    expect_true(r$lower <= least, label = nm)
    # the search counts the weights scaled to a total near 2^30
    expect_true(r$count - least <= length(k$x) * r$n * 2^-29, label = nm)
    expect_identical(length(r$weights), length(k$x), label = nm)
    # the verdict is that of the same rows unweighted
    expect_identical(r$verdict$verdict, quorv(cbind(x = k$x), y)$verdict$verdict, label = nm)
  }
  expect_match(paste(capture.output(print(r)), collapse = " "),
               "the count is the weight of the observations on the wrong side")
})

test_that("fractional weights in two dimensions and through the origin keep a true bound", {
  set.seed(9)
  x <- matrix(rnorm(200), 100)
  y <- as.integer(x[, 1] - x[, 2] + rnorm(100) > 0)
  w <- runif(100, 0.2, 3)
  r <- quorv(x, y, weights = w)
  # every observation weighs at least 0.2: the count in observations is
  # at most the weight over 0.2, and the bound at most the count
  expect_true(r$lower <= r$count)
  expect_true(sum(r$wrong_side) <= r$count / 0.2)
  expect_identical(r$count, in_order(w[r$wrong_side]))
  o <- quorv(y ~ x - 1, data = data.frame(y = y, x = I(x)), weights = w)
  expect_identical(o$count, in_order(w[o$wrong_side]))
  expect_true(o$lower <= o$count)
})
