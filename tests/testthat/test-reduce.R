test_that("the exchange-form inversion follows its pivots to the exact inverse", {
  r <- vert_raw(matrix(c(1, 4, 2, 4), 2))
  expect_identical(r$IPIV, 2L)
  expect_identical(r$AMAT, matrix(c(-1, 1, 0.5, -0.25), 2))
  expect_identical(r$ISTAT, 0L)

  singular <- vert_raw(matrix(c(1, 2, 2, 4), 2))
  expect_identical(singular$IPIV, 2L)
  expect_identical(singular$ISTAT, -1L)
  expect_identical(singular$AMAT, matrix(c(0.5, -0.5, 2, 0), 2))

  expect_identical(vert_raw(matrix(4))$AMAT, matrix(0.25))
  zero <- vert_raw(matrix(0), ipiv = 77L)
  expect_identical(list(zero$AMAT, zero$ISTAT, zero$IPIV), list(matrix(0), -1L, 77L))

  id <- vert_raw(diag(4))
  expect_identical(id$AMAT, diag(4))
  expect_identical(hex(id$AMAT[2, 1]), hex(-0))
  expect_identical(sign(1 / id$AMAT[row(id$AMAT) != col(id$AMAT)]), rep(-1, 12))
  expect_identical(id$IPIV, 1:3)

  set.seed(6)
  a <- matrix(rnorm(36), 6)
  expect_equal(vert_raw(a)$AMAT %*% a, diag(6), tolerance = 1e-12)
})

test_that("reduction rewrites the rows along the remaining eigenvectors", {
  s <- sqrt(2)
  evec <- matrix(c(1, 1, -1, 1) / s, 2)
  xu <- cbind(c(1, 2, 3), c(3, 2, 1), c(10, 20, 30))
  r <- reduce_raw(xu, nu = 3, np = 1, evec = evec)
  expect_equal(r$XU[, 1], c(2, 0, -2) / s, tolerance = 1e-15)
  expect_identical(r$XU[, 2:3], xu[, 2:3])
  expect_identical(r$ISTAT, 0L)

  r0 <- reduce_raw(matrix(c(5, 6)), nu = 2, np = 0, evec = matrix(4))
  expect_identical(r0$EVEC, matrix(0.25))
  expect_identical(r0$XU, matrix(c(5, 6)))

  failed <- reduce_raw(xu, nu = 3, np = 1, evec = matrix(c(1, 2, 2, 4), 2))
  expect_identical(failed$ISTAT, -1L)
  expect_identical(failed$XU, xu)
})

test_that("a status already negative leaves the rows alone, the inversion still done", {
  s <- sqrt(2)
  evec <- matrix(c(1, 1, -1, 1) / s, 2)
  xu <- cbind(c(1, 2, 3), c(3, 2, 1), c(10, 20, 30))
  for (istat in c(-1L, -5L)) {
    r <- reduce_raw(xu, nu = 3, np = 1, evec = evec, istat = istat)
    expect_identical(r$XU, xu)
    expect_identical(r$ISTAT, istat)
    expect_identical(r$EVEC, vert_raw(evec)$AMAT)
  }
  expect_identical(reduce_raw(xu, nu = 3, np = 1, evec = evec, istat = 3L)$ISTAT, 3L)
})
