test_that("rows merge into their first occurrence, against the reference row only", {
  cases <- list(
    list(x = matrix(c(0, 0.6e-6, 1.2e-6)), xu = c(0, 1.2e-6), mult = c(2L, 1L)),
    list(x = cbind(c(1, 1, 1, 0, 1), c(2, 3, 2, 0, 3)), xu = cbind(c(1, 1, 0), c(2, 3, 0)),
         mult = c(2L, 2L, 1L)),
    list(x = matrix(c(0, 1e-6)), xu = c(0, 1e-6), mult = c(1L, 1L)),       # exactly 1e-6
    list(x = matrix(c(1, 1.000001)), xu = 1, mult = 2L),                    # just below
    list(x = cbind(c(1, 1), c(5, 5 + 1e-6)), xu = cbind(c(1, 1), c(5, 5 + 1e-6)),
         mult = c(1L, 1L)),                                                 # response differs
    list(x = cbind(c(2, 2 + 1e-7), c(NaN, 3)), xu = cbind(2, NaN), mult = 2L),
    list(x = matrix(c(4, 9), 1), xu = matrix(c(4, 9), 1), mult = 1L)
  )
  for (case in cases) {
    r <- count_raw(case$x)
    nu <- length(case$mult)
    expect_identical(r$NU, nu)
    expect_identical(r$MULT[seq_len(nu)], case$mult)
    expect_identical(r$XU[seq_len(nu), , drop = FALSE], matrix(case$xu, nu))
    expect_identical(r$IDX, rep(1L, nrow(case$x)))
  }
})

test_that("count with no rows or no columns", {
  r <- count_raw(matrix(c(1, 2, 3)), np1 = 0L)
  expect_identical(c(r$NU, r$MULT[1]), c(1L, 3L))
  expect_identical(r$XU, matrix(0, 3, 1))
  r0 <- fortran("count", X = 0, XU = 5, MULT = 7L, N = 0L, NP1 = 1L, NU = -1L, IDX = 7L)
  expect_identical(list(r0$NU, r0$XU, r0$MULT, r0$IDX), list(0L, 5, 7L, 7L))
})

test_that("findq selects the k-th smallest with the smaller values before it", {
  r <- findq(c(5, 1, 4, 2, 3), 3)
  expect_identical(r$value, 3)
  expect_setequal(r$values[1:2], c(1, 2))
  expect_setequal(r$values[4:5], c(4, 5))
  for (k in 1:4) expect_identical(findq(rep(2.5, 4), k)$value, 2.5)
  set.seed(1)
  v <- sample(c(1:20, 1:20, 7, 7, 7) + 0)
  for (k in seq_along(v)) expect_identical(findq(v, k)$value, sort(v)[k])
  expect_identical(findq(c(1, 2), 3)$value, NaN)      # rank outside 1..n
  expect_identical(findq(c(1, 2), 3)$values, c(1, 2))
})

test_that("columns are standardised by median and MAD, with the fallback and the drops", {
  expect_col <- function(values, column, loc, scale) {
    r <- stand_raw(matrix(values))
    expect_identical(r$NP, 1L)
    expect_identical(r$XU[, 1], column)
    expect_identical(c(r$XLOC, r$XSCALE), c(loc, scale))
  }
  expect_col(c(1, 2, 3, 4, 100), c(-2, -1, 0, 1, 97), 3, 1)
  expect_col(c(1, 2, 3, 4), c(-1.5, -0.5, 0.5, 1.5), 2.5, 1)
  expect_col(c(0, 0, 0, 0, 10), c(0, 0, 0, 0, 10 / sqrt(20)), 0, sqrt(20))
  expect_col(c(3, 7), c(-1, 1), 5, 2)
  for (dropped in list(c(1, 1 + 1e-6), rep(4, 6), c(2, 2 + 1.9e-6)))
    expect_identical(stand_raw(matrix(dropped))$NP, 0L)
  one <- stand_raw(matrix(c(5, 6), 1))
  expect_identical(list(one$NP, one$XU, one$XLOC), list(0L, matrix(c(5, 6), 1), c(0, 0)))
})

test_that("a dropped middle column moves the later ones to the left", {
  xu <- cbind(c(1, 2, 3, 4, 100), rep(7, 5), c(0, 0, 0, 0, 10), 99)
  r <- stand_raw(xu, np = 3L)
  expect_identical(r$NP, 2L)
  expect_identical(r$XU[, 1], c(-2, -1, 0, 1, 97))
  expect_identical(r$XU[, 2], c(0, 0, 0, 0, 10 / sqrt(20)))
  expect_identical(r$XU[, 3:4], xu[, 3:4])           # raw values and response untouched
  expect_identical(r$XLOC, c(3, 0, 0))
  expect_identical(r$XSCALE, c(1, sqrt(20), 0))
})
