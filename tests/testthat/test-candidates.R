# Two classes split by a random hyperplane in p dimensions, with a margin.
separable <- function(n, p, seed) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n)
  score <- drop(x %*% rnorm(p))
  keep <- abs(score) > 0.3
  list(x = x[keep, ], y = as.integer(score[keep] > 0))
}

recount <- function(r) sum(wrong_side_of(r))

test_that("in 25 dimensions the refined count proves separation where the search does not", {
  d <- separable(150, 25, 1)
  r <- quorv(d$x, d$y, ndir = 300, certificate = FALSE)   # the search, then the fits
  expect_gt(r$search$count, 0L)
  expect_identical(r$count, 0L)
  expect_identical(r$verdict$verdict, "complete")
  expect_false(any(r$wrong_side))
  expect_identical(recount(r), 0L)
  # the certificate holds on the raw data: the direction and threshold split the classes
  line <- drop(d$x %*% r$direction)
  expect_true(max(line[d$y == 0]) < min(line[d$y == 1]) || max(line[d$y == 1]) < min(line[d$y == 0]))
  expect_match(paste(capture.output(print(summary(r))), collapse = " "), "Certificate: the direction")
})

test_that("the refined count never exceeds the search's and recounts exactly", {
  for (seed in 1:6) {
    set.seed(seed)
    n <- 120; p <- sample(2:12, 1)
    x <- matrix(rnorm(n * p), n)
    y <- as.integer(x[, 1] + 0.5 * x[, 2] + rnorm(n) > 0)
    r <- quorv(x, y, ndir = 200, directions = diag(p)[, 1:2])
    expect_lte(r$count, r$search$count)
    expect_identical(sum(r$wrong_side), r$count)
    expect_identical(recount(r), r$count)
    expect_true(all(c("directions[, 1]", "logistic fit") %in% r$candidates))
  }
})

test_that("without refinement or candidates the result is the search's, bit for bit", {
  d <- separable(100, 6, 2)
  y <- d$y; y[1:5] <- 1L - y[1:5]
  plain <- quorv(d$x, y, ndir = 200, refine = FALSE, certificate = FALSE)
  raw <- quorv_raw(cbind(d$x, y), c(rep(0, 6), 0.5), ndir = 200)
  expect_identical(plain$count, raw$NBEST)
  # the routine's direction, negated where class 1 lies below its threshold
  oriented <- if (identical(hex(unname(plain$direction)), hex(raw$DIR))) raw$DIR else -raw$DIR
  expect_identical(hex(unname(plain$direction)), hex(oriented))
  expect_identical(plain$found_by, "search")
  expect_identical(plain$search$count, plain$count)
  expect_null(plain$candidates)
})

test_that("the linear program tells separable from non-separable data, or says it was not run", {
  skip_if_not_installed("lpSolve")
  over <- quorv(am ~ wt + hp, data = mtcars)
  expect_identical(over$verdict$verdict, "overlap")
  expect_output(print(over), "exists: the classes overlap")
  expect_output(print(summary(over)), "even quasi-completely: they overlap")
  # separable, but the search and the fits are not asked: the program finds it
  d <- separable(80, 3, 3)
  sep <- quorv(d$x, d$y, ndir = 1, refine = FALSE)
  expect_identical(sep$count, 0L)
  expect_identical(sep$verdict$verdict, "complete")
  old <- options(quorvane.lp = FALSE)
  on.exit(options(old), add = TRUE)
  unchecked <- quorv(am ~ wt + hp, data = mtcars)
  expect_identical(unchecked$verdict$verdict, "not checked")
  expect_output(print(unchecked), "was not checked \\(install the\\s+lpSolve package")
})

test_that("the glm method also tries the model's own coefficients", {
  fit <- suppressWarnings(glm(am ~ wt + qsec + hp, family = binomial, data = mtcars))
  r <- quorv(fit, ndir = 10, certificate = FALSE)
  expect_true("the model's coefficients" %in% r$candidates)
  expect_identical(r$count, 0L)
})

test_that("bad candidate arguments are refused by name", {
  x <- as.matrix(mtcars[, c("wt", "hp")])
  expect_error(quorv(x, mtcars$am, directions = matrix(1, 3, 1)), "`directions` must be a numeric matrix with one row per predictor column \\(2\\)")
  expect_error(quorv(x, mtcars$am, directions = c(1, NA)), "`directions` must be finite")
  expect_error(quorv(x, mtcars$am, refine = NA), "`refine` must be TRUE or FALSE")
})

test_that("a refit on many rows sums only the rows its start still weighs", {
  rows <- quorvane:::refit_rows
  n <- quorvane:::program_rows + 1L
  z <- cbind(seq(-1, 1, length.out = n), 0)
  w <- rep(1, n)
  w[1:10] <- 0                                     # set aside as the wrong side
  start <- c(0, 100, 5)                            # x b = 100 z1: |x b| < 30 for |z1| < 0.3
  on <- rows(z, w, start)
  expect_identical(on, which(abs(100 * z[, 1]) < 30 & w > 0))
  expect_null(rows(z, w, c(0, 1, 0)))              # every row weighs: no copy
  expect_null(rows(z, w, c(0, 1e6, 0)))            # too few rows for a fit: every row
  expect_null(rows(z[-1, ], w[-1], start))         # up to program_rows: every row
})

test_that("the elastic program's first direction is the least weighted hinge loss", {
  skip_if(quorvane:::lp_solver() != "clp")
  skip_if_not_installed("lpSolve")
  set.seed(4)
  z <- matrix(rnorm(80), 40)
  cls <- as.integer(z %*% c(1, -1) + rnorm(40) > 0)
  w <- rep(1:3, length.out = 40)
  b <- quorvane:::elastic_directions(z, cls, w, stop_weight = 1e9)
  expect_gt(ncol(b), 1L)                                  # rows were deleted and solved again
  a <- quorvane:::signed_rows(z, cls)
  hinge <- function(b) sum(w * pmax(0, 1 - drop(a %*% b)))
  # the program as written, in lpSolve: b = b+ - b-, one e_i per row
  q <- ncol(a)
  lp <- lpSolve::lp("min", c(rep(0, 2 * q), w), cbind(a, -a, diag(40)), rep(">=", 40), rep(1, 40))
  expect_identical(lp$status, 0L)
  expect_equal(hinge(b[, 1]), lp$objval, tolerance = 1e-7)
})

test_that("the first program, started on a spread of the rows, is the least hinge loss over all", {
  skip_if(quorvane:::lp_solver() != "clp")
  skip_if_not_installed("lpSolve")
  set.seed(6)
  n <- 1200   # 100 rows a coefficient start: a third of them
  z <- matrix(rnorm(3 * n), n)
  cls <- as.integer(z %*% c(1, -1, 1) + rnorm(n) > 0.5)
  w <- rep(1:3, length.out = n)
  b <- quorvane:::elastic_directions(z, cls, w, stop_weight = 1e9, rounds = 1L)
  expect_gt(attr(b, "solves"), 1L)      # rows outside the spread joined
  a <- quorvane:::signed_rows(z, cls)
  q <- ncol(a)
  lp <- lpSolve::lp("min", c(rep(0, 2 * q), w), cbind(a, -a, diag(n)), rep(">=", n), rep(1, n))
  expect_identical(lp$status, 0L)
  expect_equal(sum(w * pmax(0, 1 - drop(a %*% b[, 1]))), lp$objval, tolerance = 1e-7)
})

test_that("each round of deletion is the least hinge loss on its rows, whichever rows the programs see", {
  skip_if(quorvane:::lp_solver() != "clp")
  skip_if_not_installed("lpSolve")
  set.seed(1)
  n <- 60
  z <- matrix(rt(2 * n, df = 1.5), n)   # heavy tails: deletions turn the direction
  cls <- as.integer(z %*% c(1, -1) + rnorm(n) > 0)
  w <- rep(1:2, length.out = n)
  elastic <- function(near) quorvane:::elastic_directions(z, cls, w, stop_weight = 1e9,
                                                          near_margin = near)
  b <- elastic(0)      # only the rows inside the margin: rows cross back in
  every <- elastic(Inf)
  expect_gt(attr(b, "solves"), ncol(b))
  expect_identical(attr(every, "solves"), ncol(every))
  expect_identical(dim(b), dim(every))
  expect_equal(b, every, tolerance = 1e-9, ignore_attr = TRUE)
  a <- quorvane:::signed_rows(z, cls)
  q <- ncol(a)
  kept <- rep(TRUE, n)
  for (k in seq_len(ncol(b))) {
    e <- 1 - drop(a %*% b[, k])
    lp <- lpSolve::lp("min", c(rep(0, 2 * q), w[kept]), cbind(a, -a, diag(n))[kept, c(1:(2 * q), 2 * q + which(kept))],
                      rep(">=", sum(kept)), rep(1, sum(kept)))
    expect_equal(sum((w * pmax(0, e))[kept]), lp$objval, tolerance = 1e-7)
    # the deletion: a twentieth of the rows beyond the margin, deepest first
    beyond <- which(kept & e > 1e-9)
    if (!length(beyond)) break
    kept[beyond[order(-e[beyond])][seq_len(max(1L, length(beyond) %/% 20L))]] <- FALSE
  }
})

test_that("the elastic rounds stop where their work budget runs out", {
  skip_if(quorvane:::lp_solver() != "clp")
  set.seed(7)
  z <- matrix(rnorm(3000), 500)
  cls <- as.integer(z %*% rnorm(6) + rnorm(500, sd = 2) > 0)
  elastic <- function(work) quorvane:::elastic_directions(z, cls, rep(1, 500), stop_weight = 1e9,
                                                          work = work)
  all <- elastic(1e12)
  expect_gt(ncol(all), 3L)
  spent <- attr(all, "work")
  # half the work: fewer rounds, the same directions as far as they go, and
  # never more work than allowed
  half <- elastic(spent / 2)
  expect_lt(ncol(half), ncol(all))
  expect_gt(ncol(half), 0L)
  expect_lte(attr(half, "work"), spent / 2)
  expect_identical(hex(half), hex(all[, seq_len(ncol(half))]))
  # too little for the first program: no direction at all
  expect_identical(ncol(elastic(1000)), 0L)
  expect_identical(ncol(elastic(0)), 0L)
})

test_that("refits go on only while each pays for its work", {
  paid <- quorvane:::refit_paid
  # 10^6 rows: a refit costs some 8 (p = 5) or 18 (p = 20) rows' worth;
  # 5 x 10^4 x 20 and 5000 x 300: any row a refit gains pays (the work
  # there, or a thousandth of the count)
  cases <- list(list(6, 60715, 1e6, 20, FALSE), list(20, 60715, 1e6, 20, TRUE),
                list(5, 110955, 1e6, 5, FALSE), list(9, 110955, 1e6, 5, TRUE),
                list(1, 2040, 5e4, 20, TRUE), list(2, 144, 5000, 300, TRUE),
                list(0, 2040, 5e4, 20, FALSE))
  for (k in cases)
    expect_identical(paid(k[[1]], k[[2]], k[[3]], k[[4]]), k[[5]], info = paste(k[1:4], collapse = " "))
  set.seed(5)
  x <- matrix(rnorm(2400), 300)
  y <- as.integer(x %*% rnorm(8) + rnorm(300, sd = 0.5) > 0)
  refits <- function() grep("^refit", quorv(x, y, ndir = 200, certificate = FALSE)$candidates,
                            value = TRUE)
  expect_gte(length(refits()), 3L)
  # a refit that must gain the whole count: one, which gains less
  ns <- asNamespace("quorvane")
  kept <- mget(c("refit_gain", "refit_work"), ns)
  for (nm in names(kept)) unlockBinding(nm, ns)
  on.exit(for (nm in names(kept)) { assign(nm, kept[[nm]], ns); lockBinding(nm, ns) })
  assign("refit_gain", 1, ns)
  assign("refit_work", 1, ns)
  expect_identical(refits(), "refit 1 without the wrong side")
})

test_that("the elastic program with deletion finds what the search and the fits miss", {
  skip_if(quorvane:::lp_solver() != "clp")
  set.seed(1)
  x <- matrix(rnorm(2400), 300)
  y <- as.integer(x %*% rnorm(8) + rnorm(300, sd = 0.5) > 0)
  r <- quorv(x, y, ndir = 200)
  expect_match(r$found_by, "^elastic linear program")
  expect_lt(r$count, r$search$count)
  expect_identical(recount(r), r$count)
  expect_true(any(grepl("^elastic", r$candidates)))
  expect_output(print(summary(r)), "found by the elastic linear program")
  # without Clp the program is not tried
  old <- options(quorvane.lp = "lpSolve")
  on.exit(options(old))
  expect_false(any(grepl("^elastic", quorv(x, y, ndir = 200)$candidates)))
})

test_that("a fit asked to stop at separation stops at the first separating step, and only there", {
  fit <- function(z, cls, w, until)
    .Call(quorvane:::C_quorvane_logistic, z, cls, as.double(w), NULL, 25L, 1L, until)
  set.seed(3)
  z <- matrix(rexp(600)^2, 200)   # skewed: the first steps do not separate yet
  sep <- as.integer(z %*% c(1, -1, 2) > 1)
  early <- fit(z, sep, rep(1, 200), TRUE)
  expect_gt(attr(early, "steps"), 1L)
  expect_lt(attr(early, "steps"), 25L)
  gap <- function(b, cls, keep = TRUE) {
    line <- drop(z %*% b[-1]) / sqrt(sum(b[-1]^2))
    min(line[cls == 1 & keep]) - max(line[cls == 0 & keep])
  }
  expect_gt(gap(early, sep), 2e-6)
  # the step before did not separate: it is the first that does
  before <- .Call(quorvane:::C_quorvane_logistic, z, sep, rep(1, 200), NULL,
                  attr(early, "steps") - 1L, 1L, FALSE)
  expect_lte(gap(before, sep), 2e-6)
  # overlapping classes: the same bits either way
  mixed <- as.integer(z %*% c(1, -1, 2) + rnorm(200) > 1)
  expect_identical(hex(fit(z, mixed, rep(1, 200), TRUE)), hex(fit(z, mixed, rep(1, 200), FALSE)))
  # rows of weight 0 do not count: the rest separate, so the fit stops
  w <- ifelse(mixed == sep, 1, 0)
  held <- fit(z, mixed, w, TRUE)
  expect_lt(attr(held, "steps"), 25L)
  expect_gt(gap(held, mixed, w > 0), 2e-6)
  expect_error(fit(z, sep, rep(1, 200), NA), "until_separated must be TRUE or FALSE")
})

test_that("the compiled logistic fit is glm's fit, the same on any threads, and steps to a direction on separated rows", {
  set.seed(9)
  n <- 5003   # two chunks of rows, not a multiple of 4
  z <- matrix(rnorm(n * 3), n)
  cls <- as.integer(z %*% c(1, -2, 0.5) + rlogis(n) > 0)
  w <- rep(c(1, 2, 0, 1, 3), length.out = n)
  fit <- function(z, cls, w, start = NULL, threads = 1L)
    .Call(quorvane:::C_quorvane_logistic, z, cls, as.double(w), start, 25L, as.integer(threads), FALSE)
  ref <- suppressWarnings(glm.fit(cbind(1, z), cls, weights = w, family = binomial(),
                                  control = glm.control(epsilon = 1e-12, maxit = 50)))
  b <- fit(z, cls, w)
  expect_equal(as.vector(b), unname(ref$coefficients), tolerance = 1e-9)
  expect_lte(attr(b, "steps"), 10L)
  expect_identical(hex(b), hex(fit(z, cls, w, threads = 4L)))
  # a start at the answer stays there
  expect_equal(as.vector(fit(z, cls, w, as.vector(b))), as.vector(b), tolerance = 1e-12)
  # separated classes: no estimate, every step taken, and a direction that separates
  s <- fit(z[1:300, ], as.integer(z[1:300, 1] - z[1:300, 2] > 0), rep(1, 300))
  expect_identical(attr(s, "steps"), 25L)
  line <- drop(z[1:300, ] %*% s[-1])
  expect_true(max(line[z[1:300, 1] <= z[1:300, 2]]) < min(line[z[1:300, 1] > z[1:300, 2]]))
})

test_that("a fit on many rows starts from the fit on a spread of them, to the same estimate", {
  ns <- asNamespace("quorvane")
  set.seed(10)
  n <- 24000   # beyond a spread of rows
  z <- matrix(rnorm(n * 4), n)
  cls <- as.integer(z %*% c(1, -2, 0.5, 0) + rlogis(n) > 0)
  w <- rep(c(1, 2, 1), length.out = n)
  plain <- function(start, steps = 25L, until = FALSE)
    .Call(quorvane:::C_quorvane_logistic, z, cls, w, start, steps, 1L, until)
  spread <- ns$spread_rows(seq_len(n))
  start <- as.vector(.Call(quorvane:::C_quorvane_logistic, z[spread, ], cls[spread], w[spread],
                           NULL, 25L, 1L, FALSE))
  b <- ns$logistic_fit(z, cls, w)
  expect_identical(hex(b), hex(as.vector(plain(start))))
  expect_identical(hex(b), hex(ns$logistic_fit(z, cls, w, threads = 3L)))
  # the estimate the steps from 0 reach, in fewer steps over every row
  expect_equal(b, as.vector(plain(NULL)), tolerance = 1e-7)
  expect_lt(attr(plain(start), "steps"), attr(plain(NULL), "steps"))
  # separated rows: from the spread's direction, one that separates every row
  sep <- as.integer(z[, 1] - z[, 2] > 0)
  d <- ns$logistic_fit(z, sep, rep(1, n), until_separated = TRUE)
  line <- drop(z %*% d[-1])
  expect_lt(max(line[sep == 0L]), min(line[sep == 1L]))
})

test_that("with as many columns as distinct rows the fits are skipped and a program settles it", {
  set.seed(1)
  r <- quorv(matrix(rnorm(5 * 200), 5), c(0, 1, 0, 1, 1))
  expect_identical(r$count, 0L)
  expect_identical(r$verdict$verdict, "complete")
  expect_false(any(grepl("logistic|refit", r$candidates)))
})

test_that("a step on rows of which few still weigh is the step over every row, the same on any threads", {
  set.seed(12)
  n <- 30000   # some 11,000 rows weigh: three chunks of them, from eight of rows
  z <- matrix(rnorm(n * 3), n)
  cls <- as.integer(z[, 1] - z[, 2] > 0)
  start <- c(0, 40, -40, 0)   # beyond |eta| = 28 a row's weight is below 2^-40 of the heaviest
  step <- function(threads)
    .Call(quorvane:::C_quorvane_logistic, z, cls, rep(1, n), start, 1L, as.integer(threads), FALSE)
  x <- cbind(1, z)
  fitted <- plogis(drop(x %*% start))
  by_hand <- start + drop(solve(crossprod(x, x * (fitted * (1 - fitted))), crossprod(x, cls - fitted)))
  one <- step(1L)
  expect_equal(as.vector(one), by_hand, tolerance = 1e-9)
  expect_identical(hex(one), hex(step(3L)))
})

test_that("the elastic program's work follows the search's, within a floor for small data", {
  skip_if(quorvane:::lp_solver() != "clp", "the elastic program runs in Clp")
  d <- gen_overlap(21, 10000, 20, 2)
  ns <- asNamespace("quorvane")
  original <- ns$elastic_directions
  spent <- NULL
  unlockBinding("elastic_directions", ns)
  on.exit({ assign("elastic_directions", original, ns); lockBinding("elastic_directions", ns) })
  assign("elastic_directions", function(...) {
    b <- original(...)
    spent <<- c(spent, attr(b, "work"))
    b
  }, ns)
  # 1000 directions over 10^4 rows in 20 columns allow 2e8 units; 20
  # directions 4e6, and then the floor holds
  wide <- quorv(d$x, d$y)
  few <- quorv(d$x, d$y, ndir = 20)
  expect_length(spent, 2L)
  expect_gt(spent[1], 2e7)
  expect_lte(spent[2], 2e7)
  expect_gt(spent[2], 0)
})
