# Every loop ends: inputs that once kept a loop of the fits going for ever
# (a ridge that rounded to 0, a refit from a diverged fit) answer at once.

logistic_entry <- function(z, cls, w, start)
  .Call(quorvane:::C_quorvane_logistic, z, cls, as.double(w), start, 25L, 1L, FALSE)

test_that("the logistic fit ends at the extremes: vanished, subnormal, infinite and NaN curvature", {
  z4 <- matrix(c(1, 2, 3, 4), 4)
  cls4 <- c(0L, 1L, 0L, 1L)
  cases <- list(
    diverged_start = list(matrix(2, 1, 1), 1L, 1, c(725, 0)),
    far_start = list(z4, cls4, rep(1, 4), c(5e4, -5e4)),
    subnormal_weights = list(z4, cls4, rep(1e-320, 4), NULL),
    zero_weights = list(z4, cls4, rep(0, 4), NULL),
    overflowing_rows = list(matrix(c(1, 2, 1e200, -1e200), 4), cls4, rep(1, 4), NULL),
    nan_row = list(matrix(c(1, NaN, 3, 4), 4), cls4, rep(1, 4), NULL))
  for (name in names(cases)) {
    a <- cases[[name]]
    b <- within_seconds(logistic_entry(a[[1]], a[[2]], a[[3]], a[[4]]),
                        limit = if (light) 300 else 20)   # valgrind is slow
    expect_false(is.null(b), label = paste(name, "answered"))
    expect_length(b, 2L)
    expect_lte(attr(b, "steps"), 25L)
  }
  # whose weights have all underflowed, a fit has nothing more to say: no step
  b <- logistic_entry(matrix(2, 1, 1), 1L, 1, c(725, 0))
  expect_identical(c(b), c(725, 0))
  expect_identical(attr(b, "steps"), 0L)
})

test_that("a refit after a diverged fit answers, no worse than the search", {
  set.seed(8945); n <- sample(c(50, 100, 200, 300), 1); p <- sample(2:5, 1)
  x <- matrix(rnorm(n * p), n, p)
  y <- as.integer(x %*% rnorm(p) + rnorm(n, sd = runif(1, 0.1, 0.6)) > 0)
  r <- within_seconds(quorv(x, y), limit = if (light) 600 else 30)   # valgrind is slow
  expect_s3_class(r, "quorv")
  expect_lte(r$count, r$search$count)
  expect_identical(r$count, 1L)
  # the start of a refit is bounded; a modest one is kept as it is
  expect_equal(sqrt(sum(quorvane:::refit_start(c(600, 700, -300))^2)), quorvane:::max_start_norm)
  expect_identical(quorvane:::refit_start(c(1, -2)), c(1, -2))
})
