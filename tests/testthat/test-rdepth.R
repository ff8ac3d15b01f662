message_label <- "--> Because NP=1, NDIR is set to 1"

test_that("fewer than two distinct rows are answered without a search", {
  cases <- list(list(nu = 0, sign = 0, mult = 7, nbest = 0L),
                list(nu = 1, sign = 0, mult = 7, nbest = 7L),
                list(nu = 1, sign = 1, mult = 7, nbest = 0L),
                list(nu = 1, sign = -1, mult = 7, nbest = 0L))
  for (case in cases) {
    out <- capture.output(r <- rdepth_raw(matrix(1, 2, 2), sign = case$sign, mult = case$mult,
                                          nu = case$nu))
    expect_identical(c(r$NBEST, r$NSIN), c(case$nbest, 0L))
    expect_identical(r$DIR, c(0, 0))
    expect_identical(c(r$NP1, r$NPCUR, r$NDIR), c(-5L, 2L, 100L))
    expect_length(out, 0)
  }
})

test_that("dimension 1 cuts NDIR to 1 and says so once, before the pass", {
  set.seed(1)
  x <- matrix(rnorm(20), 20)
  out <- capture.output(r <- rdepth_raw(x, sign = rep(c(1, -1), 10), ndir = 500))
  expect_identical(sum(out == message_label), 1L)
  expect_identical(out[1], message_label)
  expect_identical(c(r$NDIR, r$NP1), c(1L, 2L))

  # falling from 2 to 1: two columns on a line
  x2 <- cbind(x, 2 * x[, 1] + 1)
  out2 <- capture.output(r2 <- rdepth_raw(x2, sign = rep(c(1, -1), 10), ndir = 500))
  expect_identical(sum(out2 == message_label), 1L)
  expect_identical(c(r2$NDIR, r2$NP1, r2$NPCUR), c(1L, 2L, 1L))
})

test_that("rows in a plane of three columns are searched again in dimension 2", {
  set.seed(2)
  a <- matrix(rnorm(60), 30)
  x <- cbind(a, a[, 1] - 0.5 * a[, 2])
  sign <- ifelse(a[, 2] + rnorm(30, sd = 0.5) > 0, 1L, -1L)
  out <- capture.output(r <- rdepth_raw(x, sign, ndir = 50))
  expect_identical(c(r$NPCUR, r$NP1, r$NDIR), c(2L, 3L, 50L))
  expect_length(out, 0)
  expect_lt(r$NBEST, 15L)
  expect_gte(r$NSIN, 0L)
  expect_identical(r$XU[, 3], x[, 3])     # the last old coordinate is not rewritten
})

test_that("only the last pass decides the count, and a collapse to dimension 0 ends it", {
  # two distinct rows at one point of the line: the single subset collapses,
  # and the pass in dimension 0 evaluates no direction
  out <- capture.output(r <- rdepth_raw(matrix(c(1, 1)), sign = c(1, -1), mult = c(3, 4)))
  expect_identical(c(r$NBEST, r$NSIN, r$NPCUR, r$NP1), c(7L, 0L, 0L, 1L))
  expect_identical(sum(out == message_label), 1L)
  expect_identical(r$DIR, 0)
})

test_that("residuals get their signs at exactly EPS, beyond it and when not a number", {
  y <- c(1e-6, -1e-6, 2e-6, -2e-6, NaN, 0)
  x <- cbind(c(1, 2, 3, 4, 5, 6), y)
  r <- quietly(quorv_raw(x, theta = c(0, 0)))
  expect_identical(r$ISIGN, c(0L, 0L, 1L, -1L, -1L, 0L))
  shifted <- quietly(quorv_raw(cbind(x[, 1], y + 3 + 2 * x[, 1]), theta = c(2, 3)))
  expect_identical(shifted$ISIGN[3:6], c(1L, -1L, -1L, 0L))
})

test_that("the entry drops a constant column and reports the retained ones", {
  set.seed(3)
  x <- cbind(rnorm(25), 4, rnorm(25), rnorm(25))
  r <- quorv_raw(x, theta = c(0, 0, 0, 0))
  expect_identical(r$NP, 2L)
  expect_identical(r$XLOC[3], 0)
  expect_identical(r$XSCALE[3], 0)
  expect_identical(r$XLOC[2], median(x[, 3]))
  expect_identical(r$X, x)
})

test_that("a single distinct row, or none, is the trivial answer", {
  same <- cbind(c(1, 1 + 1e-7, 1), c(2, 2, 2))
  r <- quorv_raw(same, theta = c(0, 2))
  expect_identical(c(r$NBEST, r$NSIN, r$NP, r$NP1, r$NDIR), c(3L, 0L, 0L, 2L, 200L))
  expect_identical(c(r$XLOC, r$XSCALE, r$DIR), c(0, 0, 9))
  expect_identical(quorv_raw(same, theta = c(0, 0))$NBEST, 0L)
  r0 <- fortran("quorv", X = 0, N = 0L, NP = 1L, NP1 = 2L, NDIR = 5L, MULT = 0L, ISIGN = 0L,
                ISIGNC = 0L, JSAMP = 0L, THETA = c(0, 0), WORK = 0, PROJ = 0, EVEC = 0,
                EVAL = 0, XMEAN = 0, COV = 0, XLOC = 0, XSCALE = 0, XU = 0, DIR = 0,
                NSIN = 3L, NBEST = 3L, ISTKLO = 0L, ISTKHI = 0L, TVAL = 0, IRESP = 0L, IWT = 0L,
                NPOSG = 0L, NTOTG = 0L, IDX = 0L, NCUM0 = 0L, NCUM1 = 0L)
  expect_identical(c(r0$NBEST, r0$NSIN), c(0L, 0L))
})

test_that("inputs the search cannot run on return without a hang", {
  # rows that differ only in the response: no predictor column is left
  r <- quorv_raw(cbind(c(1, 1, 1), c(0, 5, 9)), theta = c(0, 4))
  expect_identical(c(r$NBEST, r$NP), c(3L, 0L))
  # two distinct rows, three predictor columns kept
  x <- rbind(c(1, 2, 3, 1), c(4, 0, 9, -1), c(1, 2, 3, 1), c(4, 0, 9, -1))
  expect_identical(quorv_raw(x, theta = c(0, 0, 0, 0))$NBEST, 4L)
  # NP1 that does not match NP: no array is read, -1 is no count
  bad <- quorv_raw(cbind(1:4, 4:1, c(1, -1, 1, -1)), theta = c(0, 0, 0), np1 = 2L)
  expect_identical(c(bad$NBEST, bad$NSIN, bad$MULT), c(-1L, 0L, integer(4)))
  for (v in list(NaN, Inf, -Inf)) {
    xv <- cbind(c(1, 2, v, 4, 5, 6), c(6, 1, 4, 2, 5, 3), c(1, -1, 1, -1, 1, -1))
    nbest <- quietly(quorv_raw(xv, theta = c(0, 0, 0)))$NBEST
    expect_true(nbest >= 0L && nbest <= 6L)   # a count of the observations, whatever the data
  }
})
