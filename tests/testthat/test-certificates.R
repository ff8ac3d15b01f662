# The certificates' checks in the data's own numbers, against the same sums
# written in R.

test_that("the data check's column sums have the bits of the sums in R, on any threads", {
  set.seed(9)
  x <- cbind(1e3 + rnorm(300), rnorm(300) * 1e-8, rnorm(300), round(rnorm(300)))
  rows <- sample(300, 200)
  x[rows[5], 3] <- NaN
  a <- runif(200)
  sa <- a * sample(c(-1, 1), 200, TRUE)
  location <- c(1e3, 0, 0.5, -0.25)
  rounding <- 4 * 202 * .Machine$double.eps
  in_order <- function(terms) { s <- 0; for (t in terms) s <- s + t; s }
  by_r <- vapply(1:4, function(k) {
    v <- x[rows, k]
    abs(in_order(sa * (v - location[k]))) + rounding * in_order(a * abs(v - location[k])) +
      200 * 2^-1074
  }, 0)
  for (threads in c(1L, 3L)) {
    gaps <- .Call("quorvane_column_gaps", x, rows, 1:4, location, sa, a, rounding, threads,
                  PACKAGE = "quorvane")
    expect_identical(sprintf("%a", gaps), sprintf("%a", by_r))
  }
  expect_true(is.nan(by_r[3]))
  # a NaN in a column fails the check instead of erring
  check <- asNamespace("quorvane")$data_check(x, seq_len(300), rep(1:0, 150), 1:4, location,
                                              rep(1, 4))
  expect_false(check(1:300, rep(1, 300)))
})

test_that("the data check of many pairs at once gives each pair's own answer", {
  ns <- asNamespace("quorvane")
  set.seed(5)
  n <- 40
  # pairs of rows apart by gaps around the tolerances (1e-6 and 1e-9 of
  # the spread), and a large offset for the rounding term
  x <- cbind(1e3 + rnorm(n), rnorm(n))
  gap <- rep(c(0, 1e-11, 1e-8, 5e-7, 2e-6), length.out = n / 2)
  x[seq(2, n, 2), ] <- x[seq(1, n, 2), ] + gap
  cls <- rep(1:0, n / 2)
  spread <- c(1, 1)
  check <- ns$data_check(x, seq_len(n), cls, 1:2, c(1e3, 0), spread)
  b <- seq(1, n, 2); a <- seq(2, n, 2)
  one_by_one <- lapply(seq_along(b), function(k) check(c(b[k], a[k]), c(1, 1)))
  together <- attr(check, "pairs")(b, a)
  expect_identical(together$hold, vapply(one_by_one, isTRUE, TRUE))
  expect_identical(together$tight[together$hold],
                   vapply(one_by_one[together$hold], function(k) !isFALSE(attr(k, "tight")), TRUE))
  # the fixture has pairs that fail, hold loosely and hold tightly
  expect_true(any(!together$hold) && any(together$hold & !together$tight) &&
                any(together$hold & together$tight))
})

test_that("the data check of many groups at once gives each group's own answer", {
  skip_if_no_lp()
  ns <- asNamespace("quorvane")
  set.seed(17)
  n <- 400
  # overlapping classes far from the origin (the rounding follows the
  # centred values), and integer rows on one line (the relations' path)
  x <- cbind(1.7e9 + rnorm(n), rnorm(n), 1e-3 * rnorm(n))
  cls <- as.integer(x[, 2] + x[, 3] * 1e3 + rnorm(n) > 0)
  location <- apply(x, 2, stats::median)
  spread <- apply(x, 2, stats::IQR)
  z <- sweep(sweep(x, 2, location), 2, spread, "/")
  groups <- ns$lower_bound(z, cls, rep(1L, n))$certificates
  rows <- lapply(groups, `[[`, "rows")
  weights <- lapply(groups, `[[`, "weights")
  # the same weights nudged by parts in 10^12, 10^8 and 10^4 (each class's
  # still summing to 1): tight, loose, failing
  for (nudge in c(1e-12, 1e-8, 1e-6, 1e-4)) {
    rows <- c(rows, lapply(groups, `[[`, "rows"))
    weights <- c(weights, lapply(groups, function(g) {
      w <- g$weights * (1 + nudge * seq_along(g$rows))
      ave(w, cls[g$rows], FUN = function(v) v / sum(v))   # each class's weights sum to 1
    }))
  }
  check <- ns$data_check(x, seq_len(n), cls, 1:3, location, spread)
  one_by_one <- Map(check, rows, weights)
  expect_identical(ns$checks_of_groups(check, rows, weights), one_by_one)
  # integer rows on one line (left to the relations in R), and two rows
  # a part in 10^9 apart in every column (within the tolerance, no exact
  # balance on two rows in three columns)
  small <- list(list(x = cbind(c(-2, -1, 0, 1, 2), c(2, 1, 0, -1, -2)), cls = c(1L, 0L, 1L, 0L, 1L),
                     a = c(0.5, 1, 1, 1, 0.5)),
                list(x = rbind(1:3, 1:3 + 1e-9), cls = 0:1, a = c(1, 1)))
  codes <- attr(check, "groups")(rows, weights)
  for (s in small) {
    k <- ns$data_check(s$x, seq_len(nrow(s$x)), s$cls, seq_len(ncol(s$x)), rep(0, ncol(s$x)),
                       rep(4, ncol(s$x)))
    all_rows <- list(seq_len(nrow(s$x)))
    expect_identical(ns$checks_of_groups(k, all_rows, list(s$a)), list(k(all_rows[[1]], s$a)))
    codes <- c(codes, attr(k, "groups")(all_rows, list(s$a)))
  }
  # every kind of answer is in the fixture: fails, tight, loose, left to R
  expect_setequal(codes, 0:3)
})

test_that("the balance of weights is its sums in double in row order, on all rows or some", {
  set.seed(6)
  z <- matrix(rnorm(60) * 10^sample(-3:3, 60, TRUE), 20)
  cls <- rep(0:1, 10)
  mu <- 1 + rexp(20)
  # not R's sum(), which adds in long double, wider on some machines than others
  in_order <- function(v) Reduce(`+`, v, 0)
  in_r <- function(rows, mu) {
    signed <- ifelse(cls[rows] == 1L, 1, -1) * mu
    gap <- abs(in_order(signed)); largest <- rep(1, length(rows))
    for (j in 1:3) {
      gap <- max(gap, abs(in_order(z[rows, j] * signed)))
      largest <- pmax(largest, abs(z[rows, j]))
    }
    c(gap, in_order(mu * largest))
  }
  balance <- function(rows, mu) .Call("quorvane_balance", z, cls, rows, mu, PACKAGE = "quorvane")
  expect_identical(balance(NULL, mu), in_r(1:20, mu))
  expect_identical(balance(c(2L, 5L, 11L), mu[1:3]), in_r(c(2, 5, 11), mu[1:3]))
  # two rows of opposite classes at one point balance exactly
  z[2, ] <- z[1, ]
  expect_identical(balance(1:2, c(3, 3))[1], 0)
  expect_error(balance(1:2, 1), "mu \\(one weight per row\\) must be a double vector of length 2")
})

test_that("the heaviest weighted rows are the first of their full order", {
  heaviest_rows <- quorvane:::heaviest_rows
  set.seed(21)
  n <- 5000
  cases <- list(
    most_at_one = c(rep(1, n - 30), 1 + rexp(30)),        # the least weight shared by most rows
    distinct = rexp(n),
    ties_at_the_cut = c(rep(2, 40), rep(1, n - 40)),      # more rows of the k-th weight than room
    few = c(3, 1, 2))
  for (nm in names(cases)) {
    a <- cases[[nm]]
    rows <- sample(length(a) * 3L, length(a))              # distinct rows, in no order
    weighted <- which(a > 0)
    for (k in c(1L, 24L, 168L)) {
      full <- weighted[utils::head(order(-a[weighted], rows[weighted], method = "radix"), k)]
      expect_identical(heaviest_rows(a, rows, weighted, k), full, info = paste(nm, k))
    }
  }
})

test_that("a shift of origin keeps every proof and every field", {
  # the values lie on a grid of 2^-20, so that the shifted rows are the same
  # rows exactly, and the data's own numbers decide as before; the rounding
  # of a check follows the centred values, not the origin's magnitude
  set.seed(8)
  z <- round(matrix(rnorm(80), 40) * 2^20) / 2^20
  y <- as.integer(z[, 1] + rnorm(40) > 0)
  base <- quorv(z, y, time_limit = 10)
  expect_identical(base$verdict$verdict, "overlap")
  for (shift in c(1.7e9, -1.5e9, 2^20)) {
    moved <- quorv(z + shift, y, time_limit = 10)
    same <- setdiff(names(base), c("location", "call", "search_seconds"))
    for (field in same) expect_identical(moved[[field]], base[[field]], info = paste(field, shift))
    expect_identical(moved$location - base$location, c(x1 = shift, x2 = shift))
  }
})

test_that("a balance is proven exact only where the data's numbers allow one", {
  check <- function(x, cls, a) {
    x <- as.matrix(x)
    quorvane:::data_check(x, seq_len(nrow(x)), cls, seq_len(ncol(x)),
                          apply(x, 2, stats::median), apply(x, 2, function(v) diff(range(v))))(
      seq_len(nrow(x)), a)
  }
  tight <- function(k) isTRUE(attr(k, "tight"))
  # the square's corners, the diagonals' classes crossed: weights 1 balance exactly
  square <- cbind(c(0, 1, 0, 1), c(0, 1, 1, 0))
  expect_true(tight(check(square, c(0L, 0L, 1L, 1L), rep(1, 4))))
  # the same weights a part in 10^9 off: still within reach of an exact balance
  expect_true(tight(check(square, c(0L, 0L, 1L, 1L), c(1, 1 + 1e-9, 1, 1 - 1e-9))))
  # along a line, class 1 a part in 10^12 past class 0: the hulls do not
  # meet (the classes separate by that margin), though the weights balance
  # within the tie tolerance
  apart <- cbind(c(0, 1, 1 + 1e-12, 2))
  k <- check(apart, c(0L, 0L, 1L, 1L), c(0, 1, 1, 0))
  expect_true(isTRUE(as.vector(k)))
  expect_false(tight(k))
  # rows of both classes on one line, exactly (integers): the line's relation
  # is checked exactly, and the balance along it holds
  line <- cbind(c(-2, -1, 0, 1, 2), c(2, 1, 0, -1, -2))
  expect_true(tight(check(line, c(1L, 0L, 1L, 0L, 1L), c(0.5, 1, 1, 1, 0.5))))
})

test_that("the exact bound returns an inverse only where it found one", {
  bound <- function(v, r) .Call(quorvane:::C_quorvane_exact_bound, v, rep(1, nrow(v)), r)
  # four signed rows of the plane with the intercept, two of them the same:
  # no three stand apart
  flat <- cbind(c(1, 1, 2, 2), c(1, 1, 2, 2), 1)
  b <- bound(flat, 1e-12)
  expect_identical(b$status, -1L)
  expect_true(all(is.na(b$inverse)))   # not whatever the memory held
  # an independent basis: the inverse comes back, and the bound holds
  b <- bound(diag(3) * 2, 1e-12)
  expect_identical(b$status, 1L)
  expect_identical(b$inverse, diag(3) / 2)
})

test_that("along a margin ladder down to the rounding the plane's verdict stays complete", {
  skip_if_no_lp()
  set.seed(3)
  x <- matrix(runif(300), 150)
  s <- drop(x %*% c(1, 1)) - 1
  keep <- abs(s) > 0.01
  x <- x[keep, ]
  s <- s[keep]
  y <- as.integer(s > 0)
  for (m in 10^-(3:15)) {
    xm <- x
    xm[, 1] <- x[, 1] - sign(s) * (abs(s) - m)   # every row m from x1 + x2 = 1
    r <- quorv(xm, y, time_limit = 5)
    expect_identical(r$verdict$verdict, "complete", label = format(m))
    expect_identical(r$lower, 0L, label = format(m))
  }
})
