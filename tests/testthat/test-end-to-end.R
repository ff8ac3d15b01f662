test_that("with one predictor the count is exact: it equals a brute force over all cuts", {
  set.seed(21)
  for (rep in cases(1:40, 1:8)) {
    n <- sample(2:25, 1)
    xv <- sample(0:8, n, replace = TRUE) + rnorm(1)
    y <- sample(c(-1, 0, 1), n, replace = TRUE)
    r <- quietly(quorv_raw(cbind(xv, y), theta = c(0, 0)))
    if (r$NP == 0L) next
    expect_identical(r$NBEST, as.integer(brute_count(xv, as.integer(y > 0))))
  }
})

test_that("counting along the returned direction gives back the count", {
  set.seed(22)
  for (p in 2:5) {
    n <- 60
    x <- matrix(rnorm(n * p), n)
    x <- rbind(x, x[1:10, ])                     # duplicates carry multiplicities
    y <- x %*% seq_len(p) + rnorm(nrow(x), sd = 2)
    r <- quorv_raw(cbind(x, y), theta = c(seq_len(p), 0), ndir = 300)
    expect_identical(r$NP1, p + 1L)              # no reduction happened
    total <- nrow(x)
    expect_lte(r$NBEST, total %/% 2)
    line <- drop(x %*% r$DIR)
    expect_identical(as.integer(brute_count(line, as.integer(y - x %*% seq_len(p) > 1e-6))),
                     r$NBEST)
    expect_identical(sum(r$MULT[r$MULT > 0]), total)
  }
})

test_that("equal arguments give bit-identical outputs", {
  set.seed(23)
  x <- cbind(matrix(rnorm(300), 100), rnorm(100))
  a <- quorv_raw(x, theta = c(0.3, -1, 2, 0.1), ndir = 400)
  b <- quorv_raw(x, theta = c(0.3, -1, 2, 0.1), ndir = 400)
  expect_identical(a, b)
  expect_identical(hex(a$DIR), hex(b$DIR))
})
