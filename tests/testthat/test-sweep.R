# The exact least count in the plane: against brute force on grids full of
# ties, duplicates and collinear rows; the same on any threads; in force only
# where it proves what it says.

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

test_that("weights count as copies, and threads change no bit", {
  set.seed(4)
  x <- matrix(sample(-3:3, 60, TRUE), 30); y <- rbinom(30, 1, 0.5); w <- sample(1:4, 30, TRUE)
  weighted <- quorv(x, y, weights = w)
  copies <- quorv(x[rep(1:30, w), ], y[rep(1:30, w)])
  expect_identical(weighted$lower_by, "exact sweep")
  expect_identical(c(weighted$lower, weighted$count), c(copies$lower, copies$count))
  expect_identical(weighted$count, as.integer(least_by_brute_force(x, y, w)))
  g <- gen_overlap(2, 3000, 2, 1)
  one <- quorv(g$x, g$y, ndir = 200)
  three <- quorv(g$x, g$y, ndir = 200, threads = 3)
  expect_identical(one$lower_by, "exact sweep")
  expect_identical(one[c("count", "lower", "direction", "wrong_side")],
                   three[c("count", "lower", "direction", "wrong_side")])
})

test_that("the sweep claims only what it proves: not beyond two columns or off the data", {
  g <- gen_overlap(3, 60, 3, 1)
  expect_false(identical(quorv(g$x, g$y)$lower_by, "exact sweep"))
  # rows equal up to the last bit that a line separates exactly: no count is
  # called exact, and the print says a line separates them
  x <- rbind(c(1, 1), c(1, 1) * (1 + 2^-52), c(0, 0), c(-1, .5), c(.5, -1), c(3, 3),
             c(2.5, 3.5), c(3.5, 2))
  r <- quorv(x, c(0, 1, 0, 0, 0, 1, 1, 1))
  expect_identical(c(r$lower, r$lower_by), c("0", "exact sweep"))
  text <- paste(capture.output(print(r)), collapse = " ")
  expect_no_match(text, "count is exact")
  expect_match(text, "a line of the plane separates the classes completely")
  # a column that an outlier puts beyond the exact range: no sweep
  x[1, 1] <- 1e300
  expect_false(identical(quorv(x, c(0, 1, 0, 0, 0, 1, 1, 1))$lower_by, "exact sweep"))
})
