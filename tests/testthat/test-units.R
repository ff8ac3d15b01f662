# Answers that do not depend on the units of the data.

scaled_fit <- function(data, col, factor, ...) {
  data[[col]] <- data[[col]] * factor
  quorv(am ~ wt + hp + qsec + drat, data = data, ...)
}

test_that("scaling a column by a power of two changes nothing but the direction, exactly", {
  base <- scaled_fit(mtcars, "wt", 1)
  for (k in c(-40, -20, -3, 5, 30)) {
    r <- scaled_fit(mtcars, "wt", 2^k)
    expect_identical(r[c("count", "wrong_side", "threshold", "projection", "found_by")],
                     base[c("count", "wrong_side", "threshold", "projection", "found_by")])
    expect_identical(r$search[c("count", "wrong_side", "threshold")],
                     base$search[c("count", "wrong_side", "threshold")])
    d <- base$direction; d[["wt"]] <- d[["wt"]] * 2^-k
    expect_identical(sprintf("%a", r$direction), sprintf("%a", d), info = paste("2 ^", k))
    expect_identical(sprintf("%a", r$location[["wt"]]), sprintf("%a", base$location[["wt"]] * 2^k))
  }
})

test_that("columns in units 10^k, |k| <= 12, give the same count and wrong side", {
  base <- scaled_fit(mtcars, "wt", 1)
  for (col in c("wt", "hp")) for (k in c(-12, -7, -6, -1, 3, 9, 12)) {
    r <- scaled_fit(mtcars, col, 10^k)
    info <- paste(col, "x 10 ^", k)
    expect_identical(c(r$count, r$search$count), c(base$count, base$search$count), info = info)
    expect_identical(r$wrong_side, base$wrong_side, info = info)
    expect_identical(r$kept, base$kept, info = info)
    # x 10^k rounds the data, and a candidate fit carries that rounding into its direction
    expect_equal(r$direction[[col]] * 10^k, base$direction[[col]], tolerance = 1e-7, info = info)
  }
})

test_that("a predictor of order 1e-7 beside one of order 1 is kept and counted as in its own units", {
  set.seed(3)
  x1 <- rnorm(60); x2 <- rnorm(60)
  y <- as.integer(x1 + x2 + rnorm(60, sd = 0.7) > 0)
  small <- quorv(cbind(a = x1 * 1e-7, b = x2), y)
  plain <- quorv(cbind(a = x1, b = x2), y)
  expect_identical(small$kept, c("a", "b"))
  expect_identical(c(small$count, small$search$count), c(plain$count, plain$search$count))
  expect_identical(small$wrong_side, plain$wrong_side)
})

test_that("with theta, a response and fit in units of 1e-9 keep their residual signs", {
  set.seed(4)
  x <- matrix(rnorm(60), 30)
  y <- drop(x %*% c(1, -1)) + rnorm(30)
  theta <- c(1, -1, 0)
  plain <- quorv(x, y, theta = theta)
  for (k in c(-9, -4, 6)) {
    r <- quorv(x, y * 10^k, theta = theta * 10^k)
    expect_identical(r$class, plain$class, info = k)
    expect_identical(c(r$count, r$search$count), c(plain$count, plain$search$count), info = k)
  }
  expect_true(any(plain$class == 0L) && any(plain$class == 1L))
})

test_that("extreme values, more columns than rows and constant columns get an answer or a clear error", {
  huge <- cbind(c(1e308, -1e308, 9e307, -9e307, 5e307, -5e307), c(1, 2, 3, 4, 5, 6))
  r <- quorv(huge, c(1, 0, 1, 0, 1, 0))
  expect_identical(r$count, 0L)
  expect_true(all(is.finite(r$direction)) && all(is.finite(r$scale)))
  tiny <- cbind(c(1, 2, 3, 4, 5, 6) * 1e-300, c(3, 1, 2, 6, 4, 5))
  expect_identical(quorv(tiny, c(0, 0, 0, 1, 1, 1))$count, 0L)

  set.seed(2)
  wide <- matrix(rnorm(40), 5)                       # 8 columns, 5 rows
  r <- quorv(wide, c(1, 0, 1, 0, 0))
  expect_identical(r$count, 0L)                      # found by a candidate fit
  bare <- quorv(wide, c(1, 0, 1, 0, 0), refine = FALSE, certificate = FALSE)
  expect_false(bare$direction_found)
  expect_true(bare$too_few_rows)
  expect_match(paste(capture.output(print(bare)), collapse = " "), "only 5", fixed = TRUE)

  expect_error(quorv(matrix(3, 6, 2), c(1, 0, 1, 0, 1, 0)), "no predictor column varies")
})

test_that("a column's exponent comes from its extremes as from the whole scaled column", {
  # the exponent as first written: scale the whole column, then take its range
  scaled_range <- function(v) {
    if (length(v) == 0L) return(0)
    m <- max(abs(v))
    if (m == 0) return(0)
    e <- -floor(log2(m))
    w <- quorvane:::times_pow2(v, e)
    r <- max(w) - min(w)
    if (r < 2^-40) e else e - floor(log2(r))
  }
  columns <- list(numeric(0), 0, c(0, -0), 5, c(-3, 7), c(1e308, -1e308, 2), c(4e-320, 1e-310, 3e-300),
                  c(-5e-324, 1e300), 1 + c(0, 2^-52, 2^-51), c(-2^-1074, 0, 2^-1074), c(1e-5, -7e12))
  for (v in columns)
    expect_identical(quorvane:::range_exponent(v), scaled_range(v), info = paste(v, collapse = " "))
  # the compiled extremes of each column are R's
  x <- cbind(c(1e308, -1e308, 2), c(4e-320, 1e-310, 3e-300), c(-0, 0, -0), c(-2^-1074, 0, 2^-1074),
             c(5, 5, 5))
  for (threads in c(1L, 3L))
    expect_identical(sprintf("%a", quorvane:::column_ranges(x, threads)),
                     sprintf("%a", apply(x, 2, function(v) c(min(v), max(v)))))
})

test_that("the search scales the columns as it copies them, with the bits of scaling in R", {
  set.seed(4)
  x <- cbind(rnorm(60) * 1e-310, rnorm(60) * 1e300, round(rnorm(60), 1), rnorm(60))
  y <- as.double(x[, 3] + rnorm(60) > 0)
  ex <- vapply(seq_len(ncol(x)), function(j) quorvane:::range_exponent(x[, j]), 0)
  expect_true(any(abs(ex) > 1000))   # more than one step of scaling
  scaled <- x
  for (j in seq_len(ncol(x))) scaled[, j] <- quorvane:::times_pow2(x[, j], ex[j])
  call <- function(x, exponents)
    .Call("quorvane_separation", x, y, c(0, 0, 0, 0, 0.5), 300L, FALSE, 1L, FALSE, TRUE, NULL,
          exponents, NULL, PACKAGE = "quorvane")
  expect_identical(call(x, ex), call(scaled, NULL))
  for (bad in list(ex[-1], ex + 0.5, c(ex[-1], Inf), as.integer(ex)))
    expect_error(call(x, bad), "exponents")
})

test_that("the standardised rows have the bits of scaling and standardising in R", {
  set.seed(5)
  x <- cbind(rnorm(80) * 1e-310, rnorm(80) * 1e300, round(rnorm(80), 1), -0 * (1:80), rnorm(80))
  ex <- vapply(seq_len(ncol(x)), function(j) quorvane:::range_exponent(x[, j]), 0)
  first <- sample(80, 50)
  kept <- c(5L, 1L, 2L, 4L)
  location <- c(0.25, -1e-311, 3e299, -0)
  scale <- c(1.5, 7e-311, 2e300, 1)
  want <- x[first, kept]
  for (j in seq_along(kept)) {
    e <- ex[kept[j]]
    want[, j] <- (quorvane:::times_pow2(want[, j], e) - quorvane:::times_pow2(location[j], e)) /
      quorvane:::times_pow2(scale[j], e)
  }
  dimnames(want) <- NULL
  rows <- function(first, threads = 1L)
    .Call("quorvane_standardised_rows", x, as.integer(first), kept, ex, location, scale,
          as.integer(threads), PACKAGE = "quorvane")
  for (threads in c(1L, 3L)) expect_identical(rows(first, threads), want)
  expect_identical(sprintf("%a", rows(first)[, 4]), sprintf("%a", want[, 4]))  # signed zeros
  expect_error(rows(c(first, 81L)), "first holds a row outside 1..80")
  expect_error(.Call("quorvane_standardised_rows", x, as.integer(first), kept, replace(ex, 2, NaN),
                     location, scale, 1L, PACKAGE = "quorvane"), "exponents must be whole numbers")
})
