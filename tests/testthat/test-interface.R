test_that("quorv() gives the routine's count, direction and NSIN, bit for bit", {
  set.seed(31)
  x <- matrix(rnorm(240), 80)
  y <- drop(x %*% c(1, -1, 0.5)) + rnorm(80)
  cases <- list(
    list(x = x, y = y, theta = c(1, -1, 0.5, 0)),
    list(x = x, y = as.integer(y > 0), theta = NULL),
    list(x = cbind(x[, 1:2], x[, 1] + x[, 2]), y = y, theta = c(1, 1, 0, 0))   # a reduction
  )
  for (case in cases) {
    theta <- if (is.null(case$theta)) c(0, 0, 0, 0.5) else case$theta
    raw <- quietly(quorv_raw(cbind(case$x, case$y), theta, ndir = 300))
    r <- quietly(if (is.null(case$theta)) quorv(case$x, case$y, ndir = 300, refine = FALSE,
                                                time_limit = 0)
                 else quorv(case$x, case$y, theta = case$theta, ndir = 300, refine = FALSE,
                            time_limit = 0))
    expect_identical(r$count, raw$NBEST)
    expect_identical(r$degenerate_subsets, raw$NSIN)
    searched <- if (r$reductions > 0L) r$reduced_direction else r$direction
    expect_identical(hex(unname(searched)), hex(raw$DIR[seq_len(raw$NP1 - 1L)]))
    expect_identical(unname(r$scale), raw$XSCALE[seq_len(raw$NP)])
  }
  expect_gt(r$reductions, 0L)
})

test_that("bad arguments stop with a message naming them, before any work, data untouched", {
  x <- matrix(c(1, 2, 3, 4, 2, 7, 1, 9), 4)
  y <- c(0, 1, 0, 1)
  x0 <- x; y0 <- y
  df <- data.frame(a = 1:4, b = letters[1:4])
  bad <- list(
    list(quote(quorv(df, y)), "`x` must have numeric columns only; not numeric: b"),
    list(quote(quorv(x + 0i, y)), "`x` must be a numeric matrix"),
    list(quote(quorv(matrix("a", 4, 2), y)), "`x` must be a numeric matrix"),
    list(quote(quorv(replace(x, 6, NA), y, na.action = na.pass)),
         "`x` must be finite.*row 2, column 2"),
    list(quote(quorv(replace(x, 6, NA), y, na.action = na.fail)), "missing values"),
    list(quote(quorv(replace(x, 1, Inf), y)), "`x` must be finite"),
    list(quote(quorv(x[0, , drop = FALSE], y[0])), "no rows in `x`"),
    list(quote(quorv(x[, 0, drop = FALSE], y)), "no columns in `x`"),
    list(quote(quorv(x, y, theta = c(1, 2))), "`theta` must be a numeric vector of length 3"),
    list(quote(quorv(x, y, theta = c(1, NaN, 0))), "`theta` must be finite"),
    list(quote(quorv(x, c(y, 1))), "`y` has 5 values but `x` has 4 rows"),
    list(quote(quorv(x, y, theta = list(1, 2, 3))), "length 3 \\(2 slopes, then the intercept\\), not a list"),
    list(quote(quorv(x, y, weights = c(1, -1, 1, 1))), "`weights` must be finite and nonnegative"),
    list(quote(quorv(x, y, weights = 1:3)), "`weights` must be a numeric vector with one value per observation \\(4\\)"),
    list(quote(quorv(x, y, weights = rep(0, 4))), "every weight is 0"),
    list(quote(quorv(x, c(0.5, 1, 0, 0.25))), "`y` holds proportions; give the number of trials"),
    list(quote(quorv(x, cbind(1:4, 4:1), theta = c(0, 0, 0))), "`y` must be one numeric column with `theta`"),
    list(quote(quorv(x, c(0, 1, 2, 1))), "`y` must be 0/1, logical or a two-level factor"),
    list(quote(quorv(x, factor(c("a", "b", "c", "a")))), "`y` must have exactly two classes"),
    list(quote(quorv(x, c(1, 1, 1, 1))), "`y` must have exactly two classes; all .* class"),
    list(quote(quorv(x, c(0, NA, 1, 1), na.action = na.pass)), "`y` has 1 missing value"),
    list(quote(quorv(x, c(0, NaN, 1, 1), theta = c(0, 0, 0), na.action = na.pass)),
         "`y` must be finite"),
    list(quote(quorv(x, c(0, Inf, 1, 1), theta = c(0, 0, 0))), "`y` must be finite"),
    list(quote(quorv(x, y, ndir = -1)), "`ndir` must be one whole number"),
    list(quote(quorv(x, y, ndir = 2.5)), "`ndir` must be one whole number"),
    list(quote(quorv(x, y, ndir = NA)), "`ndir` must be one whole number"),
    list(quote(quorv(x, y, ndir = 2^31)), "`ndir` must be one whole number"),
    list(quote(quorv(x, y, ndirs = 5)), "unused argument\\(s\\): ndirs"),
    list(quote(quorv(matrix(0, 4, 50000), y)), "more than 2\\^31 numbers"),
    list(quote(quorv(cbind(rep(1, 4)), y)), "no predictor column varies"),
    list(quote(quorv(y ~ 1, data.frame(y = y))), "no columns"),
    list(quote(quorv(glm(c(2, 5, 1, 0) ~ x, family = poisson))), "family binomial")
  )
  for (case in bad) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), case[[2]])
    # the package's refusals are caught by class; na.fail's error is R's own
    if (!identical(case[[2]], "missing values"))
      expect_s3_class(err, "quorvane_argument_error")
  }
  expect_identical(x, x0)
  expect_identical(y, y0)
})

check_wrong_side <- function(r) {
  expect_identical(sum(r$wrong_side), r$count)
  expect_identical(r$wrong_side, wrong_side_of(r))
}

test_that("the wrong-side observations add up to the count, duplicates and reductions included", {
  set.seed(32)
  x <- matrix(rnorm(120), 60)
  y <- as.integer(x[, 1] + rnorm(60) > 0)
  plain <- quorv(x, y, ndir = 200)
  check_wrong_side(plain)
  dup <- quorv(rbind(x, x[1:20, ]), c(y, y[1:20]), ndir = 200)
  expect_identical(dup$distinct_rows, 60L)
  check_wrong_side(dup)
  flat <- quorv(cbind(x, x[, 1] - 2 * x[, 2]), y, ndir = 200)
  expect_identical(flat$reductions, 1L)
  check_wrong_side(flat)
})

test_that("separated data give 0 and say the MLE does not exist; overlapping data do not", {
  sep <- quorv(am ~ wt + qsec, data = mtcars)
  expect_identical(sep$count, 0L)
  expect_match(paste(capture.output(print(sep)), collapse = " "),
               "maximum-likelihood estimate of a logistic or probit regression does not exist")
  over <- quorv(am ~ wt + hp, data = mtcars)
  expect_gt(over$count, 0L)
  expect_no_match(paste(capture.output(print(over)), collapse = " "), "does not exist")
  expect_output(print(summary(over)), "On the wrong side of the best threshold: Toyota Corona")
})

test_that("the formula and glm methods agree with the default method", {
  d <- transform(mtcars, gear = factor(gear))
  f <- quorv(am ~ wt + gear, data = d, refine = FALSE)
  mm <- model.matrix(~ wt + gear, d)[, -1]
  m <- quorv(mm, d$am, refine = FALSE)
  g <- quorv(suppressWarnings(glm(am ~ wt + gear, family = binomial, data = d)), refine = FALSE)
  for (r in list(m, g)) {
    expect_identical(r$count, f$count)
    expect_identical(r$direction, f$direction)
    expect_identical(r$wrong_side, f$wrong_side)
  }
  expect_identical(f$kept, c("wt", "gear4", "gear5"))
  fct <- quorv(factor(am, labels = c("auto", "manual")) ~ wt + hp, data = mtcars)
  expect_identical(fct$classes, c("auto", "manual"))
  expect_identical(fct$count, quorv(am ~ wt + hp, data = mtcars)$count)
})

test_that("a constant column is dropped by name", {
  r <- quorv(cbind(wt = mtcars$wt, one = 1, hp = mtcars$hp), mtcars$am)
  expect_identical(r$kept, c("wt", "hp"))
  expect_identical(r$dropped, "one")
  expect_identical(names(r$scale), c("wt", "hp"))
})

test_that("class 1 lies on the positive side of every line the answer gives", {
  d <- data.frame(x = c(1, 2, 3, 3.5, 4, 5, 6), y = c(1, 1, 0, 1, 0, 0, 0))
  fits <- list(quorv(am ~ wt + hp, data = mtcars), quorv(y ~ x, data = d),
               quorv(am ~ wt + hp, data = mtcars, refine = FALSE, certificate = FALSE),
               quorv(am ~ 0 + wt + hp, data = mtcars))
  for (r in fits) {
    for (line in list(r, r$search)) {
      right <- !line$wrong_side
      expect_true(line$class_one_above)
      expect_true(all(line$projection[right & r$class == 1] > line$threshold))
      expect_true(all(line$projection[right & r$class == 0] < line$threshold))
    }
    expect_identical(coef(r)[r$kept], r$direction)
    expect_identical(summary(r)$direction, r$direction)
    expect_identical(as.data.frame(r)$projection, r$projection)
  }
  # the search found class 1 below: it is negated, exactly
  raw <- quorv(y ~ x, data = d, refine = FALSE, certificate = FALSE)
  expect_lt(unname(raw$direction), 0)
})

test_that("plot() draws each observation at its projection, the threshold and the wrong side", {
  png(tempfile(fileext = ".png"))
  on.exit(dev.off())
  r <- quorv(am ~ wt + hp, data = mtcars)
  rec <- new.env()
  rec$points <- list()
  trace(graphics::plot.default, bquote(assign("plotted", list(x = x, y = y), envir = .(rec))),
        print = FALSE)
  trace(graphics::abline, bquote(assign("v", v, envir = .(rec))), print = FALSE)
  trace(graphics::points, bquote(assign("points", c(.(rec)$points, list(list(x = x, ...))),
                                        envir = .(rec))), print = FALSE)
  on.exit({ untrace(graphics::plot.default); untrace(graphics::abline); untrace(graphics::points) },
          add = TRUE)
  plot(r)
  expect_identical(rec$plotted$x, r$projection)                  # every observation, in order
  expect_identical(round(rec$plotted$y), as.double(r$class))     # in its class's band
  expect_identical(rec$v, r$threshold)
  circled <- Filter(function(a) identical(a$pch, 1), rec$points)
  expect_length(circled, 1L)
  expect_identical(circled[[1]]$x, r$projection[r$wrong_side])
})

test_that("plot()'s title gives the count and the verdict", {
  png(tempfile(fileext = ".png"))
  on.exit(dev.off())
  rec <- new.env()
  trace(graphics::title, bquote(assign("main", c(.(rec)$main, main), envir = .(rec))),
        print = FALSE)
  on.exit(untrace(graphics::title), add = TRUE)
  plot(quorv(am ~ wt + hp, data = mtcars))
  plot(quorv(am ~ wt + hp, data = mtcars, certificate = FALSE))
  expected <- c("Separation count 1 of 32: the classes overlap", "Separation count 1 of 32")
  if (!nzchar(quorvane:::lp_solver())) expected[1] <- expected[2]
  expect_identical(rec$main[nzchar(rec$main)], expected)
})

test_that("plot() takes the user's graphical parameters and marks the lower bound's groups", {
  file <- tempfile(fileext = ".png")
  png(file)
  on.exit(dev.off())
  r <- quorv(am ~ wt + hp, data = mtcars)
  rec <- new.env()
  rec$drawn <- list()
  trace(graphics::points, bquote(assign("drawn", c(.(rec)$drawn, list(list(x = x, ...))), envir = .(rec))),
        print = FALSE)
  on.exit(untrace(graphics::points), add = TRUE)
  trace(graphics::legend, bquote(assign("legend_col", col, envir = .(rec))), print = FALSE)
  on.exit(untrace(graphics::legend), add = TRUE)
  expect_silent(plot(r, xlab = "x", ylab = "class", ylim = c(-1, 2), col = "grey"))
  expect_identical(rec$legend_col[1:2], c("grey", "grey"))   # the classes as drawn
  for (bad in list(-5, 2, NA, "a")) expect_error(plot(r, jitter = bad), "`jitter` must be")
  expect_identical(par("usr")[3:4], c(-1, 2) + c(-0.12, 0.12))
  if (length(r$lower_certificates)) {
    proof <- unique(unlist(lapply(r$lower_certificates, `[[`, "rows")))
    triangles <- Filter(function(a) identical(a$pch, 2), rec$drawn)
    expect_length(triangles, 1L)
    expect_identical(triangles[[1]]$x, r$projection[proof])
  }
})

test_that("plot() keeps the threshold and a legend of long labels on the page", {
  png(tempfile(fileext = ".png"), width = 480)
  on.exit(dev.off())
  # residual signs: every row on one side, the threshold beyond them; class
  # labels of 38 characters
  r <- quorv(cbind(x = mtcars$wt, h = mtcars$hp), mtcars$mpg, theta = c(-3, 0, 37))
  rec <- new.env()
  # the legend's frame (its box: left, w) and the plot's coordinates then
  trace(graphics::legend, bquote({
    assign("frame", environment(), envir = .(rec))
    assign("plt", par("plt"), envir = .(rec))
  }), print = FALSE)
  on.exit(untrace(graphics::legend), add = TRUE)
  plot(r)
  usr <- par("usr")
  expect_true(r$threshold > usr[1] && r$threshold < usr[2])
  edges <- c(rec$frame$left, rec$frame$left + rec$frame$w)
  inches <- (rec$plt[1] + (edges - usr[1]) / diff(usr[1:2]) * diff(rec$plt[1:2])) * par("din")[1]
  expect_gte(inches[1], 0)
  expect_lte(inches[2], par("din")[1])
  # a one-row legend where it fits; two rows, then shortened texts, where not
  one <- quorvane:::legend_layout(c("am = 0", "am = 1", "threshold"), 7)
  expect_identical(c(one$rows, one$columns), c(1L, 1L))
  long <- quorvane:::legend_layout(strrep("a very long class label ", 4), 3)
  expect_identical(long$rows, 2L)
  expect_match(long$text, "\\.\\.\\.$")
})

test_that("plot() on many observations draws densities and no circles", {
  set.seed(5)
  x <- matrix(rnorm(6000), 3000)
  r <- quorv(x, as.integer(x[, 1] + rnorm(3000) > 0), ndir = 20, refine = FALSE,
             certificate = FALSE)
  expect_gt(sum(r$wrong_side), 500L)
  png(tempfile(fileext = ".png"))
  on.exit(dev.off())
  rec <- new.env()
  rec$pch <- list()
  rec$lines <- 0L
  trace(graphics::points, bquote(assign("pch", c(.(rec)$pch, list(list(...)$pch)), envir = .(rec))),
        print = FALSE)
  trace(graphics::lines, bquote(assign("lines", .(rec)$lines + 1L, envir = .(rec))), print = FALSE)
  on.exit({ untrace(graphics::points); untrace(graphics::lines) }, add = TRUE)
  plot(r)
  expect_false(any(vapply(rec$pch, identical, TRUE, 1)))      # no circles
  expect_identical(rec$lines, 2L)                              # a density per class
})

test_that("print words each kind of answer: residual signs separated, one predictor, no arguments", {
  # residual signs completely separated: print once failed after the count
  r <- quorv(cbind(x = 1:10), 1:10, theta = c(0, 5.5))
  out <- paste(capture.output(print(r)), collapse = " ")
  expect_match(out, "The classes are completely separated")
  # one predictor: every threshold counted, exact without a solver too
  old <- options(quorvane.lp = FALSE)
  one <- quorv(am ~ wt, data = mtcars)
  options(old)
  expect_identical(one$lower, one$count)
  expect_identical(one$lower_by, "one predictor")
  text <- paste(capture.output(print(summary(one))), collapse = " ")
  expect_match(text, "with one predictor every threshold along it was counted")
  expect_no_match(text, "upper bound|random direction|was capped")
  expect_error(quorv(), "`x` is missing: give the predictors and the response")
  expect_error(quorv(y ~ 0, data = data.frame(y = c(0, 1))), "no columns in the predictors")
})

test_that("wide data: the default number of directions follows a work budget, a given one is kept", {
  set.seed(8)
  x <- matrix(rnorm(100 * 80), 100)
  y <- rbinom(100, 1, 0.5)
  r <- quorv(x, y, refine = FALSE, certificate = FALSE)
  expect_identical(r$subsets, as.integer(floor(4e8 / 80^3)))    # 781
  expect_true(r$ndir_wide)
  expect_output(print(r), "capped at 781 for wide data")
  given <- quorv(x, y, ndir = 900, refine = FALSE, certificate = FALSE)
  expect_identical(given$subsets, 900L)
  expect_false(given$ndir_wide)
})
