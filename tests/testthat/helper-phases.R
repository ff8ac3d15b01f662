# Helpers that tests of several phases share.

# The count along a line of distinct rows, as the R function's entry gives it.
count_line <- function(line, sign, mult, threads = 1L, below = NA_integer_)
  .Call("quorvane_count_line", line, sign, mult, threads, below, PACKAGE = "quorvane")

gen_overlap <- function(seed, n, p, sd) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  list(x = x, y = as.integer(x %*% rnorm(p) + rnorm(n, sd = sd) > 0))
}

# Every certificate recomputed from the data: rows of both classes, weights
# nonnegative and summing to 1 within each class, weighted means within
# 1e-7 in the standardised coordinates, and no observation used more often
# than its distinct row occurs.
check_certificates <- function(r, x) {
  z <- sweep(sweep(as.matrix(x)[, r$kept, drop = FALSE], 2, r$location), 2, r$scale, "/")
  used <- integer(r$distinct_rows)
  for (cert in r$lower_certificates) {
    one <- r$class[cert$rows] == 1L
    expect_true(any(one) && any(!one))
    expect_true(all(cert$weights >= 0))
    expect_equal(c(sum(cert$weights[one]), sum(cert$weights[!one])), c(1, 1), tolerance = 1e-12)
    gap <- colSums(z[cert$rows[one], , drop = FALSE] * cert$weights[one]) -
      colSums(z[cert$rows[!one], , drop = FALSE] * cert$weights[!one])
    expect_lt(sqrt(sum(gap^2)), 1e-7)
    rows <- r$row[cert$rows]
    used[rows] <- used[rows] + cert$times
  }
  expect_true(all(used <= r$multiplicity))
  # the packing alone, or the exact search beyond it
  expect_lte(sum(vapply(r$lower_certificates, `[[`, 0L, "times")), r$lower)
}

# check_certificates() on an even spread of at most `most` of the bound's
# groups: on hundreds of them, a spread is enough to catch a fault.
check_spread_of_certificates <- function(r, x, most) {
  k <- length(r$lower_certificates)
  r$lower_certificates <- r$lower_certificates[unique(round(seq(1, k, length.out = most)))]
  check_certificates(r, x)
}
