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
})
