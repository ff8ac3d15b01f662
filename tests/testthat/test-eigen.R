test_that("pythag gives its exact doubles and stays finite at the ends of the range", {
  expect_identical(hex(pythag(3, 4)), hex(5 + 2^-50))       # smallest double above 5
  expect_identical(hex(pythag(5, -12)), hex(13 - 2^-49))    # largest double below 13
  expect_identical(hex(pythag(1, 1)), hex(sqrt(2)))
  expect_identical(pythag(0, 0), 0)
  expect_identical(pythag(-3, 0), 3)
  for (x in c(1e300, 1e-300)) {
    r <- pythag(x, x)
    expect_true(is.finite(r) && r > 0)
    expect_equal(r / x, sqrt(2), tolerance = 1e-14)
  }
})

test_that("pythag returns for NaN and infinite arguments, propagating them", {
  cases <- list(c(NaN, 1), c(1, NaN), c(NaN, NaN), c(NaN, Inf), c(Inf, Inf), c(-Inf, 2),
                c(3, -Inf))
  expected <- c(NaN, NaN, NaN, NaN, Inf, Inf, Inf)
  for (i in seq_along(cases))
    expect_identical(pythag(cases[[i]][1], cases[[i]][2]), expected[i])
})

test_that("the small examples come out exactly", {
  r <- eigen_raw(diag(c(3, 1, 3, 1)))
  expect_identical(r$w, c(1, 1, 3, 3))
  expect_identical(abs(r$z), diag(4)[, c(2, 4, 3, 1)])
  expect_identical(r$ierr, 0L)

  r <- eigen_raw(matrix(c(2, 1, 1, 2), 2))
  c1 <- 1 / pythag(1, 1)
  expect_identical(r$w, c(1, 3))
  expect_identical(r$z, matrix(c(c1, -c1, c1, c1), 2))

  r <- eigen_raw(matrix(1, 2, 2))
  expect_identical(r$w, c(0, 2 - 2^-52))

  r <- eigen_raw(matrix(4.5, 1, 1))
  expect_identical(list(r$w, r$z, r$fv1, r$ierr), list(4.5, matrix(1, 1, 1), 0, 0L))

  t3 <- tql2_raw(c(1, 2, 3), c(0, 1, 1))
  expect_identical(t3$d[2], 2 + 2^-51)
  expect_equal(t3$d, c(2 - sqrt(3), 2, 2 + sqrt(3)), tolerance = 1e-15)
  tri <- diag(c(1, 2, 3)); tri[cbind(2:3, 1:2)] <- 1; tri[cbind(1:2, 2:3)] <- 1
  expect_equal(tri %*% t3$z, t3$z %*% diag(t3$d), tolerance = 1e-14)
  one <- tql2_raw(7, 3, z = matrix(5, 1, 1))
  expect_identical(list(one$d, one$e, one$z, one$ierr), list(7, 3, matrix(5, 1, 1), 0L))
})

test_that("n > nm leaves every array untouched, and n < 1 writes nothing", {
  a <- matrix(1:4 + 0, 2); z <- matrix(-1, 2, 3)
  r <- eigen_raw(a, n = 3, nm = 2, z = z, w = c(8, 8, 8), fv1 = c(9, 9, 9))
  expect_identical(r$ierr, 30L)
  expect_identical(list(r$a, r$z, r$w, r$fv1), list(a, z, c(8, 8, 8), c(9, 9, 9)))
  r <- eigen_raw(a, n = 0, nm = 2, z = z, w = 8, fv1 = 9)
  expect_identical(list(r$ierr, r$z, r$w, r$fv1), list(0L, z, 8, 9))
  expect_identical(tql2_raw(double(0), double(0), z = matrix(0, 0, 0))$ierr, 0L)
})

test_that("random symmetric matrices of orders 1 to 12 decompose like R's own eigen()", {
  set.seed(2)
  for (n in 1:12) {
    a <- crossprod(matrix(rnorm(n * n), n)) - diag(n)
    garbage <- a; garbage[upper.tri(garbage)] <- runif(sum(upper.tri(garbage)), -99, 99)
    r <- eigen_raw(garbage)
    expect_identical(r$ierr, 0L)
    expect_false(is.unsorted(r$w))
    expect_equal(r$w, rev(eigen(a, symmetric = TRUE)$values), tolerance = 1e-10)
    expect_equal(crossprod(r$z), diag(n), tolerance = 1e-12)
    expect_equal(a %*% r$z, r$z %*% diag(r$w, n), tolerance = 1e-10)
    expect_identical(r$a, garbage)   # read only
    expect_identical(eigen_raw(a)$z, r$z)  # the strict upper triangle is ignored

    # a leading dimension above n: extra rows of z keep their contents
    big <- rbind(a, matrix(5, 2, n))
    rb <- eigen_raw(big, n = n, nm = n + 2L, z = matrix(-3, n + 2L, n))
    expect_identical(rb$z[1:n, , drop = FALSE], r$z)
    expect_identical(rb$z[n + 1:2, , drop = FALSE], matrix(-3, 2, n))
    expect_identical(rb$w, r$w)
  }
})

test_that("NaN elements never hang the decomposition", {
  a <- matrix(c(1, NaN, 2, NaN, 3, 4, 2, 4, 5), 3)
  r <- eigen_raw(a)
  expect_true(r$ierr >= 0L)
  b <- matrix(c(Inf, 1, 1, 2), 2)
  expect_true(eigen_raw(b)$ierr >= 0L)
})
