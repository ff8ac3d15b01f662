# Models without an intercept: every hyperplane passes through the origin.
# The count, the verdict and the coefficients against an independent linear
# program (lpSolve) and brute force over the sets of rows removed.

# Whether some b has s_i x_i b >= 1 on the rows `keep` (strict separation
# through the origin, scaled).
strictly_separable <- function(x, s, keep) {
  if (!length(keep)) return(TRUE)
  a <- s[keep] * x[keep, , drop = FALSE]
  p <- ncol(x)
  r <- lpSolve::lp("min", rep(0, 2 * p), cbind(a, -a), rep(">=", length(keep)),
                   rep(1, length(keep)))
  r$status == 0
}

# The least number of rows whose removal leaves the rest strictly separable.
brute_count <- function(x, s) {
  n <- nrow(x)
  for (k in 0:n) for (out in utils::combn(n, k, simplify = FALSE))
    if (strictly_separable(x, s, setdiff(seq_len(n), out))) return(k)
}

# "complete", "quasi-complete" or "overlap", from the programs: strict
# separation; else some b != 0 with every s_i x_i b >= 0 (max of their sum
# over |b| <= 1 positive).
brute_verdict <- function(x, s) {
  if (strictly_separable(x, s, seq_len(nrow(x)))) return("complete")
  a <- s * x
  p <- ncol(x)
  r <- lpSolve::lp("max", c(colSums(a), -colSums(a)), rbind(cbind(a, -a), diag(2 * p)),
                   c(rep(">=", nrow(a)), rep("<=", 2 * p)), c(rep(0, nrow(a)), rep(1, 2 * p)))
  if (r$objval > 1e-9) "quasi-complete" else "overlap"
}

test_that("without an intercept the verdict and the count are those of hyperplanes through the origin", {
  skip_if_not_installed("lpSolve")
  d <- data.frame(x = 1:4, y = c(0, 0, 1, 1))
  f <- glm(y ~ 0 + x, binomial, d)          # converges: no separation through the origin
  for (r in list(quorv(f), quorv(y ~ 0 + x, d), quorv(y ~ x - 1, d),
                 quorv(cbind(x = d$x), d$y, intercept = FALSE))) {
    expect_identical(r$verdict$verdict, "overlap")
    expect_identical(c(r$count, r$lower), c(2L, 2L))
    expect_identical(names(coef(r)), "x")
  }
  # with one: complete separation, as before
  expect_identical(quorv(y ~ x, d)$verdict$verdict, "complete")
  set.seed(11)
  for (k in 1:24) {
    n <- sample(6:9, 1); p <- sample(1:3, 1)
    x <- matrix(sample(-3:3, n * p, TRUE), n) + if (k %% 3 == 0) 3 else 0
    if (k %% 4 == 0) x[sample(n, 1), ] <- 0          # a row at the origin
    b <- rnorm(p)
    y <- as.integer(drop(x %*% b) + rnorm(n, sd = if (k %% 2) 0.1 else 2) > 0)
    if (length(unique(y)) < 2) y[1] <- 1L - y[1]
    s <- ifelse(y == 1, 1, -1)
    colnames(x) <- paste0("v", seq_len(p))
    r <- quorv(x, y, intercept = FALSE)
    info <- paste("set", k)
    expect_identical(r$verdict$verdict, brute_verdict(x, s), label = info)
    truth <- brute_count(x, s)
    expect_identical(r$count, as.integer(truth), label = info)
    expect_lte(r$lower, truth, label = info)
    # coef() has no intercept, and its hyperplane leaves exactly the wrong
    # side on the wrong side (within the tie tolerance)
    b <- coef(r)
    expect_identical(names(b), colnames(x))
    eta <- drop(x %*% b)
    expect_true(all(r$wrong_side | s * eta > 0), label = info)
    expect_identical(sum(r$wrong_side), r$count, label = info)
  }
})

test_that("rows at the origin must go, and make a separation quasi-complete", {
  d <- data.frame(x = c(-2, -1, 0, 1, 2), y = c(0, 0, 1, 1, 1))
  r <- quorv(y ~ 0 + x, d)
  expect_identical(c(r$count, r$lower), c(1L, 1L))
  expect_identical(which(r$wrong_side), 3L)
  expect_identical(r$verdict$verdict, "quasi-complete")
  expect_identical(which(r$verdict$on_hyperplane), 3L)
  expect_identical(r$verdict$diverging, c(x = Inf))
  expect_output(print(r), "1 observation has every predictor 0")
  # without that row, complete separation, its coefficient named as diverging
  full <- quorv(y ~ 0 + x, d[-3, ])
  expect_identical(full$verdict$verdict, "complete")
  expect_identical(full$verdict$diverging, c(x = Inf))
  # every row at the origin: no direction separates anything
  z <- quorv(cbind(a = c(0, 0, 0), b = 0), c(0, 1, 1), intercept = FALSE)
  expect_identical(z$count, 3L)
  # weights count at the origin as elsewhere
  w <- quorv(y ~ 0 + x, d, weights = c(1, 1, 4, 1, 1))
  expect_identical(c(w$count, w$lower, w$n), c(4L, 4L, 8L))
})

test_that("the answer without an intercept does not depend on the units", {
  set.seed(5)
  x <- matrix(rnorm(80), 40)
  y <- as.integer(x %*% c(1, -1) + rnorm(40, sd = 0.8) > 0)
  a <- quorv(x, y, intercept = FALSE)
  b <- quorv(x * rep(c(1e-9, 4e6), each = 40), y, intercept = FALSE)
  expect_identical(c(a$count, a$lower), c(b$count, b$lower))
  expect_identical(a$wrong_side, b$wrong_side)
  expect_identical(a$verdict$verdict, b$verdict$verdict)
  expect_error(quorv(x, y, theta = c(0, 0, 0), intercept = FALSE), "cannot be used")
})
