test_that("neighbours within 1e-6 join a tie group, chaining, and a NaN opens one", {
  groups <- function(p) aggreg_raw(p, rep(0L, length(p)), rep(1L, length(p)))$NGROUP
  expect_identical(groups(c(0, 1e-6)), 1L)
  expect_identical(groups(c(0, 8e-7, 1.6e-6)), 1L)
  expect_identical(groups(c(0.5, 0.5 + 1e-6)), 2L)
  expect_identical(groups(5), 1L)
  expect_identical(groups(c(1, NaN, 1)), 3L)
  chain <- aggreg_raw(c(0, 8e-7, 1.6e-6), c(1, 0, 1), c(1, 1, 1))
  expect_identical(chain$TVAL[1], 0)
})

test_that("group values and weights sum by label", {
  r <- aggreg_raw(c(1, 1, 2), c(1, 0, 1), c(2, 1, 4))
  expect_identical(r$NGROUP, 2L)
  expect_identical(r$TVAL, c(1, 2, 0))
  expect_identical(r$NPOSG, c(2L, 4L, 0L))
  expect_identical(r$NTOTG, c(3L, 4L, 0L))
})

test_that("the count is the smallest wrong-side weight over thresholds and orientations", {
  # each case: label-0 weights, label-1 weights per group, the count
  cases <- list(
    list(w0 = 2, w1 = 3, nmin = 2L),
    list(w0 = c(2, 0), w1 = c(0, 3), nmin = 0L),
    list(w0 = c(3, 0), w1 = c(0, 1), nmin = 0L),
    list(w0 = c(0, 3), w1 = c(1, 0), nmin = 0L),
    list(w0 = c(1, 1, 0), w1 = c(0, 1, 2), nmin = 1L),
    list(w0 = c(4, 2, 5), w1 = c(0, 0, 0), nmin = 0L)
  )
  for (case in cases) {
    r <- nsep_raw(case$w0, case$w1)
    expect_identical(r$NMIN, case$nmin)
    expect_identical(nsep_raw(rev(case$w0), rev(case$w1))$NMIN, case$nmin)
  }
  r <- nsep_raw(c(2, 0), c(0, 3))
  expect_identical(r$NCUM0, c(2L, 2L))
  expect_identical(r$NCUM1, c(0L, 3L))
})

test_that("sort, tie groups and count agree with a brute force over all thresholds", {
  set.seed(5)
  for (rep in cases(1:200, 1:20)) {
    n <- sample(1:12, 1)
    v <- sample(0:5, n, replace = TRUE) * 0.25
    l <- sample(0:1, n, replace = TRUE)
    w <- sample(1:4, n, replace = TRUE)
    s <- sortm_raw(v, l, w, seq_len(n))
    g <- aggreg_raw(s$PROJ, s$IRESP, s$IWT)
    k <- seq_len(g$NGROUP)
    r <- nsep_raw(g$NTOTG[k] - g$NPOSG[k], g$NPOSG[k])
    expect_identical(r$NMIN, as.integer(brute_count(v, l, w)))
  }
})
