# Complete separation, quasi-complete separation or overlap, with the
# diverging coefficients; each verdict against linear programs written here.


# Independent programs on the model matrix with its intercept: complete when
# s_i x_i b >= 1 is feasible; separated at all when sum_i s_i x_i b can be
# positive under s_i x_i b >= 0, |b| <= 1.
direct_verdict <- function(mm, y) {
  a <- mm * ifelse(y == 1, 1, -1)
  q <- ncol(a)
  complete <- lpSolve::lp("min", rep(0, 2 * q), cbind(a, -a), rep(">=", nrow(a)),
                          rep(1, nrow(a)))$status == 0
  obj <- colSums(a)
  r <- lpSolve::lp("max", c(obj, -obj), rbind(cbind(a, -a), diag(2 * q)),
                   c(rep(">=", nrow(a)), rep("<=", 2 * q)), c(rep(0, nrow(a)), rep(1, 2 * q)))
  if (complete) "complete" else if (r$objval > 1e-7) "quasi-complete" else "overlap"
}

fixtures <- function() {
  set.seed(8)
  grid <- expand.grid(x1 = -3:3, x2 = -3:3)
  s <- grid$x1 + grid$x2
  on_line <- which(s == 0)
  oblique <- data.frame(grid, y = as.integer(s > 0))
  oblique$y[on_line[c(1, 3, 5)]] <- 1L                 # both classes on the boundary
  cells <- data.frame(A = factor(rep(c("a1", "a2"), each = 8)),
                      B = factor(rep(rep(c("b1", "b2"), each = 4), 2)),
                      y = c(0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 1))
  list(
    complete = list(d = data.frame(x = 1:6, y = c(0, 0, 0, 1, 1, 1)), f = y ~ x,
                    diverging = c(x = Inf)),
    tie_1d = list(d = data.frame(x = c(1, 2, 3, 3, 4, 5), y = c(0, 0, 0, 1, 1, 1)), f = y ~ x,
                  diverging = c("(Intercept)" = -Inf, x = Inf), on = c(3, 4)),
    oblique = list(d = oblique, f = y ~ x1 + x2, diverging = c(x1 = Inf, x2 = Inf),
                   on = on_line),
    table_2x2 = list(d = data.frame(x = rep(0:1, each = 6), y = c(0, 1, 0, 1, 1, 0, rep(1, 6))),
                     f = y ~ x, diverging = c("(Intercept)" = 0, x = Inf)),
    one_class_level = list(d = data.frame(f = factor(rep(c("a", "b", "c"), each = 5)),
                                          y = c(0, 1, 1, 0, 1, 1, 0, 0, 1, 0, rep(0, 5))),
                           f = y ~ f, diverging = c("(Intercept)" = 0, fb = 0, fc = -Inf)),
    interaction = list(d = cells, f = y ~ A * B, diverging = c("A:a2:Bb2" = Inf)),
    additive_cells = list(d = cells, f = y ~ A + B, verdict = "overlap"),
    overlap = list(d = data.frame(x1 = rnorm(40), x2 = rnorm(40), y = rbinom(40, 1, 0.5)),
                   f = y ~ x1 + x2, verdict = "overlap")
  )
}

# Each solver the package can use here: Clp when it was built with it, and lpSolve.
solvers <- function() {
  c(if (nzchar(.Call("quorvane_solvers", PACKAGE = "quorvane")[["lp"]])) "clp", "lpSolve")
}
with_solver <- function(solver) {
  options(quorvane.lp = if (solver == "clp") TRUE else "lpSolve")
}

test_that("margins are those of the formula in R, bit for bit", {
  set.seed(4)
  z <- cbind(rnorm(500) * 10^sample(-200:200, 500, TRUE), c(-0, 0, rnorm(498)), 1e-300)
  cls <- sample(0:1, 500, TRUE)
  for (b in list(c(1, -2, 3, 0.5), c(0, 0, 1, -1e-300), c(1e200, 1, 0, 1e100))) {
    len <- sqrt(sum(b[-4]^2))
    line <- rep(0, 500)
    for (j in 1:3) line <- line + (b[j] / len) * z[, j]
    want <- (2 * cls - 1) * (line + b[4] / len)
    expect_identical(sprintf("%a", quorvane:::margins(z, cls, b)), sprintf("%a", want))
  }
  expect_null(quorvane:::margins(z, cls, c(0, 0, 0, 1)))
})

test_that("each fixture gets the verdict of the direct programs, with its diverging coefficients", {
  skip_if_no_lp()
  old <- options(quorvane.lp = TRUE); on.exit(options(old))
  for (solver in solvers()) for (nm in names(fixtures())) {
    with_solver(solver)
    fx <- fixtures()[[nm]]
    nm <- paste(solver, nm)
    r <- quorv(fx$f, data = fx$d)
    mm <- stats::model.matrix(fx$f, fx$d)
    want <- direct_verdict(mm, fx$d$y)
    expect_identical(r$verdict$verdict, want, info = nm)
    if (!is.null(fx$verdict)) expect_identical(want, fx$verdict, info = nm)
    if (want == "quasi-complete") {
      div <- r$verdict$diverging
      expect_identical(names(div), colnames(mm), info = nm)
      for (k in names(fx$diverging)) {
        key <- if (k == "A:a2:Bb2") "Aa2:Bb2" else k
        expect_identical(unname(div[key]), unname(fx$diverging[k]), info = paste(nm, key))
      }
      if (!is.null(fx$on)) expect_identical(which(r$verdict$on_hyperplane), as.integer(fx$on),
                                           info = nm)
      expect_true(r$verdict$exact, info = nm)
      expect_gt(r$count, 0L)
      out <- paste(capture.output(print(r)), collapse = " ")
      expect_match(out, "does not exist: quasi-complete separation", info = nm)
      expect_match(paste(capture.output(print(summary(r))), collapse = " "),
                   "no complete separation", info = nm)
    }
    if (want == "overlap") {
      expect_match(paste(capture.output(print(r)), collapse = " "), "estimate of a logistic or probit regression exists")
      w <- r$verdict$weights
      expect_true(all(w >= 1))
    }
    if (want == "complete") expect_identical(r$count, 0L)
  }
})

test_that("where Newton's steps stop short, the separating program's dual weights are the certificate", {
  skip_if(!nzchar(.Call("quorvane_solvers", PACKAGE = "quorvane")[["lp"]]), "built without Clp")
  ns <- asNamespace("quorvane")
  set.seed(21)
  n <- 300
  z <- matrix(rnorm(n * 4), n)
  cls <- as.integer(drop(z %*% c(1, -1, 0.5, 0)) + rnorm(n) > 0)
  b <- ns$lp_separating(z, cls, seq_len(n))
  lambda <- attr(b, "lambda")
  expect_length(lambda, n)
  v <- ns$decide_verdict(z, cls, steps = 0L)
  expect_identical(v$verdict, "overlap")
  # the first program's weights, not those of a program of their own
  expect_identical(as.vector(v$weights), 1 + pmax(lambda, 0))
  expect_false(isTRUE(all.equal(as.vector(v$weights), ns$lp_overlap_weights(z, cls, seq_len(n)))))
  a <- cbind(z, 1) * ifelse(cls == 1L, 1, -1)
  expect_lt(max(abs(colSums(a * v$weights))), 1e-9 * sum(v$weights * apply(abs(a), 1, max)))
  # a direction (with no weights) comes back as a plain vector
  sep <- ns$strict_direction(z[z[, 1] > 1 | z[, 1] < -1, ], as.integer(z[z[, 1] > 1 | z[, 1] < -1, 1] > 0))
  expect_false(sep$flat)
  expect_null(attributes(sep$b))
})

test_that("Newton's steps find overlap weights without a program, and none where the classes separate", {
  ns <- asNamespace("quorvane")
  set.seed(5)
  n <- 9000   # three chunks of rows
  z <- matrix(rnorm(n * 4), n)
  z[, 4] <- z[, 3]   # a column twice: the steps' system is singular
  cls <- as.integer(drop(z %*% c(2, -1, 0.5, 0)) + rnorm(n) > 0)
  mu <- ns$newton_overlap_weights(z, cls)
  expect_true(all(mu >= 1))
  a <- cbind(z, 1) * ifelse(cls == 1L, 1, -1)
  expect_lt(max(abs(colSums(a * mu))), 1e-9 * sum(mu * apply(abs(a), 1, max)))
  # the same bits on three threads
  expect_identical(sprintf("%a", ns$newton_overlap_weights(z, cls, threads = 3L)), sprintf("%a", mu))
  # free on every third row, the others held at 1: the same balance
  free <- seq(1L, n, 3L)
  held <- ns$newton_overlap_weights(z, cls, free = free)
  expect_true(all(held[free] >= 1))
  expect_identical(held[-free], rep(1, n - length(free)))
  expect_lt(max(abs(colSums(a * held))), 1e-9 * sum(held * apply(abs(a), 1, max)))
  expect_identical(sprintf("%a", ns$newton_overlap_weights(z, cls, threads = 3L, free = free)),
                   sprintf("%a", held))
  if (nzchar(ns$lp_solver())) {
    v <- ns$decide_verdict(z, cls)
    expect_identical(v$verdict, "overlap")
    expect_identical(as.vector(v$weights), mu)
  }
  # separated completely, or quasi-completely (rows of both classes on
  # z1 = 0): no weights
  z0 <- z
  z0[1:6, 1] <- 0
  for (case in list(list(z, z[, 1] > 0), list(z0, z0[, 1] > 0 | seq_len(n) %in% 1:3))) {
    expect_null(ns$newton_overlap_weights(case[[1]], as.integer(case[[2]])))
    expect_null(ns$newton_overlap_weights(case[[1]], as.integer(case[[2]]), free = free))
  }
})

test_that("a logistic fit that converged gives the overlap weights, and one that diverged none", {
  ns <- asNamespace("quorvane")
  set.seed(6)
  n <- 9000   # three chunks of rows
  z <- matrix(rnorm(n * 3), n)
  cls <- as.integer(drop(z %*% c(1, -2, 0.5)) + rnorm(n) > 0)
  w <- rep(c(1, 3), length.out = n)   # multiplicities: the fit's weights
  b <- ns$logistic_fit(z, cls, w)
  mu <- ns$fit_weights(z, cls, w, b)
  expect_identical(min(mu), 1)
  a <- cbind(z, 1) * ifelse(cls == 1L, 1, -1)
  expect_lt(max(abs(colSums(a * mu))), 1e-9 * sum(mu * apply(abs(a), 1, max)))
  expect_identical(sprintf("%a", ns$fit_weights(z, cls, w, b, threads = 3L)), sprintf("%a", mu))
  if (nzchar(ns$lp_solver())) {
    # the verdict takes them before any step of its own, checked as every
    # certificate is
    v <- ns$decide_verdict(z, cls, fit = list(b = b, w = w))
    expect_identical(v$verdict, "overlap")
    expect_identical(as.vector(v$weights), mu)
    # a fit stopped far from its optimum: its weights do not balance, and
    # the verdict finds its own
    early <- ns$logistic_fit(z, cls, w, steps = 1L)
    v <- ns$decide_verdict(z, cls, fit = list(b = early, w = w))
    expect_identical(v$verdict, "overlap")
    expect_identical(as.vector(v$weights), ns$newton_overlap_weights(z, cls))
  }
  # separated: the fit runs off, and rows far on their side weigh nothing
  far <- ns$logistic_fit(z, as.integer(z[, 1] > 0), w)
  expect_null(ns$fit_weights(z, as.integer(z[, 1] > 0), w, far))
})

test_that("beyond a spread of rows, Newton's steps on it go first on many columns and the fit on few", {
  skip_if_no_lp()
  ns <- asNamespace("quorvane")
  set.seed(8)
  n <- 21000   # just over a spread
  for (p in c(60L, 10L)) {
    z <- matrix(rnorm(n * p), n)
    cls <- as.integer(drop(z %*% rnorm(p)) + rnorm(n, sd = 2) > 0)
    v <- ns$decide_verdict(z, cls)
    expect_identical(v$verdict, "overlap", info = p)
    # on 60 columns Newton's weights, free on a spread of the rows and 1 on
    # the others
    if (p == 60L) {
      spread <- ns$spread_rows(seq_len(n))
      expect_identical(as.vector(v$weights), ns$newton_overlap_weights(z, cls, free = spread))
      expect_true(all(v$weights[-spread] == 1) && all(v$weights[spread] >= 1))
    } else {
      # the logistic fit on every row, which the candidates take up after
      # the search, gives the weights (no program)
      fit <- ns$logistic_fit(z, cls, rep(1, n), until_separated = TRUE)
      expect_identical(as.vector(v$weights), ns$fit_weights(z, cls, rep(1, n), fit))
      expect_identical(v$fitted, fit)
    }
  }
})

test_that("a complete separation is proven by the logistic fit, or by a program on the rows nearest it", {
  skip_if_no_lp()
  ns <- asNamespace("quorvane")
  # y = (x b > 0): the fit, stopped as glm stops, separates some of these
  # and leaves a few rows near its hyperplane wrong in others; a program on
  # the 500 rows nearest it then separates every row
  by <- character()
  for (seed in 1:5) {
    set.seed(seed)
    z <- matrix(rnorm(400 * 8), 400)
    cls <- as.integer(drop(z %*% rnorm(8)) > 0)
    v <- ns$decide_verdict(z, cls)
    expect_identical(v$verdict, "separating", info = seed)
    expect_gt(min(ns$margins(z, cls, v$direction)), ns$tie_tolerance)
    by <- c(by, v$by)
  }
  expect_setequal(by, c("logistic fit", "logistic fit and a linear program"))
})

test_that("a separation closer than the tie tolerance is complete when every side is decided in the data", {
  skip_if_no_lp()
  # 20 of 150 rows moved to within 1e-7 to 2e-7 of the hyperplane
  # x w = 0.35: the linear program's hyperplane has every row strictly on its
  # side beyond the rounding of the check, though within the tie tolerance
  set.seed(4)
  n <- 150; w <- c(1, -1, 0.5, 0.2)
  x <- matrix(runif(n * 4), n)
  t <- drop(x %*% w) - 0.35
  near <- seq_len(n) <= 20
  x[near, ] <- x[near, ] - outer(t[near] - sign(t[near]) * 1e-7 * (1 + runif(20)), w / sum(w^2))
  r <- quorv(x, as.integer(t > 0), time_limit = 10)
  expect_identical(r$verdict$verdict, "complete")
  expect_true(r$verdict$below_tolerance)
  expect_identical(c(r$lower, r$lower_by), c("0", "verdict"))
  expect_identical(unname(sign(r$verdict$diverging)), c(-1, sign(w)))
  expect_gt(r$count, 0L)
  expect_output(print(summary(r)), "strictly on its side")
})

test_that("rows closer to the hyperplane than the program resolves are still decided in the data", {
  skip_if_no_lp()
  # 200 of 400 rows within 1e-8 to 1e-7 of x b = 0, on both sides of it:
  # every separating direction passes that close to them, and the
  # program's own direction (accurate to some 1e-7) leaves some of them on
  # or just across its hyperplane; a turn of it, found with their distances
  # stretched, has every row strictly on its side in the data's numbers
  set.seed(3)
  n <- 400; b <- c(1, -2, 0.5, 1.5)
  x <- matrix(rnorm(n * 4), n)
  eta <- drop(x %*% b)
  near <- 1:200
  x[near, 1] <- x[near, 1] - eta[near] / b[1] + sign(eta[near]) * runif(200, 1e-8, 1e-7)
  y <- as.integer(drop(x %*% b) > 0)
  for (r in list(quorv(x, y, certificate = "verdict"), quorv(x, y))) {
    expect_identical(r$verdict$verdict, "complete")
    expect_true(r$verdict$below_tolerance)
  }
  expect_identical(r$lower, 0L)
  expect_identical(unname(sign(r$verdict$diverging))[-1], sign(b))
})

test_that("on many rows, a separation closer than the tie tolerance is decided without a program on every row", {
  skip_if_no_lp()
  # 24,000 rows, 40 of them within 1e-7 to 2e-7 of x w = 0.35: no direction
  # clears the tolerance, and a program on the rows nearest the fit's
  # hyperplane has every row strictly on its side in the data's numbers
  set.seed(6)
  n <- 24000; w <- c(1, -1)
  x <- matrix(runif(n * 2), n)
  t <- drop(x %*% w) - 0.35
  near <- seq_len(n) <= 40
  x[near, ] <- x[near, ] - outer(t[near] - sign(t[near]) * 1e-7 * (1 + runif(40)), w / sum(w^2))
  y <- as.integer(drop(x %*% w) > 0.35)
  ns <- asNamespace("quorvane")
  original <- ns$lp_separating
  most <- 0
  unlockBinding("lp_separating", ns)
  on.exit({ assign("lp_separating", original, ns); lockBinding("lp_separating", ns) })
  assign("lp_separating", function(z, cls, rows) {
    most <<- max(most, nrow(z))
    original(z, cls, rows)
  }, ns)
  r <- quorv(x, y, certificate = "verdict")
  expect_identical(r$verdict$verdict, "complete")
  expect_true(r$verdict$below_tolerance)
  expect_lt(most, ns$program_rows)
  expect_gt(most, 0)
  # the default call: the verdict's fit is the candidates' first fit too
  fit <- ns$logistic_fit
  whole <- 0L
  unlockBinding("logistic_fit", ns)
  on.exit({ assign("logistic_fit", fit, ns); lockBinding("logistic_fit", ns) }, add = TRUE)
  on_threads <- integer()
  assign("logistic_fit", function(z, cls, w, start = NULL, threads = 1L, ..., until_separated = FALSE) {
    if (until_separated && all(w == 1)) {
      whole <<- whole + 1L
      on_threads <<- c(on_threads, threads)
    }
    fit(z, cls, w, start, threads, ..., until_separated = until_separated)
  }, ns)
  # and the program's direction, counted before the search, is not counted
  # again after it on the same rows; before the search, where the count is
  # not 0, no sides are taken (the search's answer replaces that pass's)
  along <- ns$count_along
  counted <- character()
  sided <- logical()
  unlockBinding("count_along", ns)
  on.exit({ assign("count_along", along, ns); lockBinding("count_along", ns) }, add = TRUE)
  assign("count_along", function(v, ...) {
    counted <<- c(counted, paste(sprintf("%a", v / sqrt(sum(v^2))), collapse = " "))
    found <- along(v, ...)
    sided <<- c(sided, !is.null(found$sides))
    found
  }, ns)
  r <- quorv(x, y)
  expect_true(r$verdict$below_tolerance)
  expect_false(sided[1])
  expect_true(any(sided[-1]))
  expect_identical(length(r$wrong_side), nrow(x))
  expect_identical(whole, 1L)
  expect_true("logistic fit" %in% r$candidates)
  expect_true("logistic fit and a linear program" %in% r$candidates)
  expect_gt(length(counted), 1L)
  expect_false(anyDuplicated(counted) > 0L)
  # the verdict's fit runs on the call's threads, with the same answer
  three <- quorv(x, y, threads = 3L)
  expect_identical(on_threads, c(1L, 3L))
  expect_identical(three[c("count", "lower", "verdict", "candidates")],
                   r[c("count", "lower", "verdict", "candidates")])
  expect_identical(sprintf("%a", three$direction), sprintf("%a", r$direction))
})

test_that("a side counts only beyond the rounding of its own check, wherever the origin lies", {
  apart <- function(x, coef, b0, cls, location = c(0, 0))
    .Call("quorvane_strictly_apart", x, seq_len(nrow(x)), 1:2, location, coef, b0,
          as.integer(cls), PACKAGE = "quorvane")
  x <- rbind(c(0, 0), c(1, 1), c(2, 2.5))
  expect_true(apart(x, c(1, 1), -1, c(0, 1, 1)))      # 0 - 1 < 0 < 2 - 1
  expect_false(apart(x, c(1, 1), -2, c(0, 1, 1)))     # row 2 on the line
  expect_false(apart(x, c(1, 1), -1, c(1, 1, 1)))     # row 1 on the wrong side
  # a side of 2^-60 relative to the terms is within the rounding bound
  expect_false(apart(x, c(1, 1), -2 + 2^-51, c(0, 1, 1)))
  # rows 1e9 from the origin, centred at their location: the same answers
  far <- x + 2^30
  expect_true(apart(far, c(1, 1), -1, c(0, 1, 1), location = c(2^30, 2^30)))
  expect_false(apart(far, c(1, 1), -2, c(0, 1, 1), location = c(2^30, 2^30)))
  expect_false(apart(rbind(x, c(NaN, 0)), c(1, 1), -1, c(0, 1, 1, 1)))
})

test_that("classes 5e-8 apart tie for the count, and separate completely in the data's numbers", {
  skip_if_no_lp()
  old <- options(quorvane.lp = TRUE); on.exit(options(old))
  for (solver in solvers()) {
    with_solver(solver)
    d <- data.frame(x = c(-1, -0.5, 0, 5e-8, 0.5, 1), y = c(0, 0, 0, 1, 1, 1))
    r <- quorv(y ~ x, data = d)
    # within the tie tolerance the rows at 0 and 5e-8 tie: one must go ...
    expect_identical(r$count, 1L)
    # ... but every side decided in the data's own numbers separates them:
    # no hedge, and no claim that 1 is the least
    expect_identical(r$verdict$verdict, "complete")
    expect_true(r$verdict$below_tolerance)
    expect_identical(c(r$lower, r$lower_by), c("0", "verdict"))
    expect_identical(unname(r$verdict$diverging), c(-Inf, Inf))
    out <- paste(capture.output(print(r)), collapse = " ")
    expect_match(out, "completely separated, by a margin below the tie tolerance")
    expect_match(out, "the least lies between 0 and 1")
    expect_match(format(r), "the true minimum lies in \\[0, 1\\]; complete")
    # one tie further apart than the tolerance is complete separation, count 0
    d$x[4] <- 1e-3
    apart <- quorv(y ~ x, data = d)
    expect_identical(c(apart$verdict$verdict, apart$count), c("complete", "0"))
    expect_null(apart$verdict$below_tolerance)
  }
})

test_that("without the solver, or when not asked, the verdict says what was not checked", {
  d <- data.frame(x = c(1, 2, 3, 3, 4, 5), y = c(0, 0, 0, 1, 1, 1))
  old <- options(quorvane.lp = FALSE); on.exit(options(old))
  r <- quorv(y ~ x, data = d)
  expect_identical(r$verdict$verdict, "not checked")
  expect_output(print(r), "was not checked \\(install the\\s+lpSolve package")
  options(old)
  r2 <- quorv(y ~ x, data = d, certificate = FALSE)
  expect_identical(r2$verdict$reason, "not asked for")
})

test_that("weights free on a spread of the rows prove overlap for every row; large data still get every verdict", {
  skip_if_no_lp()
  old <- options(quorvane.lp = TRUE); on.exit(options(old))
  ns <- asNamespace("quorvane")
  set.seed(3)
  z <- matrix(rnorm(400), 200)
  cls <- as.integer(z[, 1] + rnorm(200) > 0)
  all_rows <- seq_len(200)
  on <- ns$spread_rows(all_rows, 25L)
  expect_identical(length(on), 25L)
  for (solver in solvers()) {
    with_solver(solver)
    mu <- ns$checked_weights(z, cls, all_rows, on)
    expect_false(is.null(mu), info = solver)
    expect_true(all(mu >= 1) && all(mu[-on] == 1), info = solver)
    balance <- colSums(cbind(z, 1) * ifelse(cls == 1L, 1, -1) * mu)
    expect_lt(max(abs(balance)), 1e-9 * sum(mu), label = solver)
  }
  skip_if_not(nzchar(.Call("quorvane_solvers", PACKAGE = "quorvane")[["lp"]]), "no Clp")
  with_solver("clp")
  n <- ns$program_rows + 5000L
  z <- matrix(rnorm(2 * n), n)
  overlap <- ns$decide_verdict(z, as.integer(z[, 1] + rnorm(n) > 0))
  expect_identical(overlap$verdict, "overlap")
  expect_true(all(overlap$weights >= 1) && length(overlap$weights) == n)
  # quasi-complete: the classes are split by z1 = 0, and two rows of each class lie at 0
  z[1:4, ] <- 0
  quasi <- ns$decide_verdict(z, as.integer(z[, 1] > 0 | seq_len(n) %in% 1:2))
  expect_identical(quasi$verdict, "separating")
  expect_identical(which(quasi$on_hyperplane), 1:4)
  expect_true(quasi$exact)
  # complete, with rows as close to the boundary as the data allow: the
  # spread's direction must hold for every row, not only the spread's
  set.seed(1)
  z <- matrix(rnorm(5 * n), n)
  cls <- as.integer(drop(z %*% (1:5 + 0.37)) + 0.1 > 0)
  spread <- ns$spread_rows(seq_len(n))
  first <- ns$strict_direction(z[spread, ], cls[spread])$b
  expect_gt(sum(ns$margins(z, cls, first) <= 0), 0)    # it misses a row or two
  complete <- ns$decide_verdict(z, cls)
  expect_identical(complete$verdict, "separating")
  expect_false(any(complete$on_hyperplane))
  side <- ifelse(cls == 1L, 1, -1) * drop(cbind(z, 1) %*% complete$direction)
  expect_gt(min(side), 0)
})

test_that("certificate = \"verdict\" gives the full call's verdict alone", {
  skip_if_no_lp()
  agg <- stats::aggregate(cbind(s = am, f = 1 - am) ~ cyl + gear, data = mtcars, FUN = sum)
  d <- data.frame(x = 1:4, y = c(0, 0, 1, 1))
  calls <- list(overlap = quote(quorv(am ~ wt + hp, mtcars)),
                "quasi-complete" = quote(quorv(cbind(s, f) ~ cyl + gear, agg)),
                complete = quote(quorv(y ~ x, d)))
  for (k in names(calls)) {
    full <- eval(calls[[k]])
    call <- calls[[k]]
    call$certificate <- "verdict"
    alone <- eval(call)
    expect_identical(alone$verdict[c("verdict", "exact", "diverging")],
                     full$verdict[c("verdict", "exact", "diverging")], label = k)
    expect_true(alone$verdict_only)
    expect_lte(alone$subsets, 1L)    # no search (one predictor: its one direction)
    if (k == "complete") {
      expect_identical(alone$count, 0L)
    } else {
      expect_true(is.na(alone$count))
      expect_output(print(alone), "no count was sought")
      expect_match(format(alone), paste0("verdict for ", full$n, " observations: ", k))
    }
  }
  expect_error(quorv(am ~ wt, mtcars, certificate = "all"), "must be TRUE or FALSE")
})

test_that("with no more rows than columns one linear system proves complete separation", {
  skip_if_no_lp()
  set.seed(4)
  x <- matrix(rnorm(30 * 60), 30)
  y <- rep(0:1, 15)                     # classes with no pattern at all
  r <- quorv(x, y)
  expect_identical(c(r$count, r$subsets), c(0L, 0L))
  expect_identical(r$found_by, "interpolating hyperplane")
  expect_identical(r$verdict$verdict, "complete")
  line <- drop(x %*% r$direction)
  expect_true(max(line[y == 0]) < min(line[y == 1]) || max(line[y == 1]) < min(line[y == 0]))
  expect_identical(sprintf("%a", r$direction), sprintf("%a", quorv(x, y, threads = 2)$direction))
  # two equal rows of different classes: no hyperplane separates, and the
  # programs decide
  x[2, ] <- x[1, ]
  tied <- quorv(x, y)
  expect_gt(tied$count, 0L)
  expect_identical(tied$verdict$verdict, "quasi-complete")
  expect_identical(which(tied$verdict$on_hyperplane), 1:2)
})

test_that("the verdict alone on many columns: a fit that separates is the proof, and no search is claimed", {
  skip_if_no_lp()
  set.seed(2)
  x <- matrix(rnorm(600 * 80), 600)
  y <- as.integer(drop(x %*% rnorm(80)) > 0)
  r <- quorv(x, y, certificate = "verdict")
  expect_identical(r$verdict$verdict, "complete")
  expect_identical(r$found_by, "logistic fit")
  expect_identical(r$count, 0L)
  expect_true("search" %in% names(r))
  expect_null(r$search)
  line <- drop(x %*% r$direction)
  expect_lt(max(line[y == 0]), min(line[y == 1]))
  out <- capture.output(print(r), print(summary(r)))
  expect_true(any(grepl("no random search was needed", out)))
  expect_false(any(grepl("capped|alone needed", out)))
  # overlapping classes: the programs decide, as before
  y[1:40] <- 1L - y[1:40]
  expect_identical(quorv(x, y, certificate = "verdict")$verdict$verdict, "overlap")
})

test_that("which coefficients diverge does not depend on the units, aliased ones NA", {
  skip_if_no_lp()
  set.seed(3)
  d <- data.frame(x1 = rnorm(60), x2 = rnorm(60))
  d$y <- as.integer(d$x1 + 0.5 * d$x2 > 0)
  one <- quorv(y ~ x1 + x2, d)$verdict$diverging
  for (k in c(-9, 9)) {
    d$big <- d$x1 * 10^k
    expect_identical(unname(quorv(y ~ big + x2, d)$verdict$diverging), unname(one), info = k)
  }
  # an aliased column is NA as in glm, under every verdict
  d$x3 <- d$x1 + d$x2
  separated <- quorv(y ~ x1 + x2 + x3, d)
  expect_identical(separated$verdict$verdict, "complete")
  expect_identical(is.na(separated$verdict$diverging), c("(Intercept)" = FALSE, x1 = FALSE,
                                                         x2 = FALSE, x3 = TRUE))
  d$y <- as.integer(d$x1 + rnorm(60) > 0)
  overlap <- quorv(y ~ x1 + x2 + x3, d)
  expect_identical(overlap$verdict$verdict, "overlap")
  expect_identical(overlap$verdict$diverging, c("(Intercept)" = 0, x1 = 0, x2 = 0, x3 = NA))
  g <- suppressWarnings(glm(y ~ x1 + x2 + x3, binomial, d))
  expect_identical(is.na(overlap$verdict$diverging), is.na(coef(g)))
  expect_identical(coef(update(g, method = "quorv_separation")), overlap$verdict$diverging)
})
