# Generated inputs for the fast paths: near-duplicates, ties, flats, NaN.
generate <- function(seed) {
  set.seed(seed)
  n <- sample(c(3, 8, 40, 300, 2000), 1); p <- sample(1:6, 1)
  digits <- sample(c(0, 1, 6), 1)                   # coarse values tie in projections
  x <- matrix(round(rnorm(n * p), digits), n)
  if (seed %% 4 == 0 && p > 1) x[, p] <- x[, 1] - 0.5 * x[, min(2, p - 1)]   # a flat
  dup <- sample(n, n %/% 3, replace = TRUE)
  x <- rbind(x, x[dup, , drop = FALSE] + sample(c(0, 4e-7), length(dup) * p, TRUE))
  y <- sample(c(-1, 0, 1), nrow(x), replace = TRUE) * sample(c(1e-7, 1), 1)
  if (seed %% 7 == 0) x[sample(length(x), 3)] <- c(NaN, Inf, -Inf)
  list(x = cbind(x, y), theta = c(rnorm(p) * (seed %% 2), 0), ndir = sample(c(1, 50, 3000), 1))
}

test_that("the fast merge gives the step-by-step result, NaN included", {
  for (seed in cases(1:60, 1:8)) {
    x <- generate(seed)$x
    if (nrow(x) > 400) x <- x[1:400, ]
    r <- count_raw(x)
    ref <- count_reference(x)
    expect_identical(r$NU, ref$NU)
    expect_identical(r$MULT, ref$MULT)
    expect_identical(r$XU[seq_len(r$NU), , drop = FALSE], unname(ref$XU))
    expect_identical(r$XU[-seq_len(r$NU), ], matrix(0, nrow(x) - r$NU, ncol(x))[, seq_len(ncol(x))])
    expect_identical(r$IDX, rep(1L, nrow(x)))
  }
})

test_that("fast search, threads and the entry routine give the literal results bit for bit", {
  for (seed in cases(1:40, c(1:4, 7, 8))) {
    g <- generate(seed)
    literal <- separation_call(g$x, g$theta, g$ndir, literal = TRUE)
    for (threads in c(1L, 3L)) {
      fast <- separation_call(g$x, g$theta, g$ndir, threads = threads)
      expect_identical(fast, literal, info = paste("seed", seed, "threads", threads))
    }
    entry <- quietly(quorv_raw(g$x, g$theta, ndir = g$ndir))
    expect_identical(c(entry$NBEST, entry$NSIN, entry$NP), with(literal, c(count, degenerate, np)))
    expect_identical(entry$MULT, literal$mult)
    expect_identical(entry$ISIGN, literal$sign)
    expect_identical(entry$XU, matrix(literal$xu, nrow(g$x)))
    kept <- seq_len(entry$NP)
    expect_identical(entry$DIR[kept], literal$direction[kept])
    expect_identical(entry$XSCALE[kept], literal$scale[kept])
  }
})
