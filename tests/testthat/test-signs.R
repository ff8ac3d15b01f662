# Under complete separation every estimable coefficient diverges; whether
# its sign is the same on every separating hyperplane, against programs
# written here.

# Whether some hyperplane with s_i x_i b >= 1 has sign `sign` in coefficient
# j (scaled so that sign * b_j >= 1), on the model matrix mm. Not under
# valgrind: lpSolve itself reads past a block of its own on these programs.
sign_occurs <- function(mm, y, j, sign) {
  a <- mm * ifelse(y == 1, 1, -1)
  q <- ncol(a)
  e <- replace(numeric(q), j, sign)
  lpSolve::lp("min", rep(0, 2 * q), rbind(cbind(a, -a), c(e, -e)), rep(">=", nrow(a) + 1L),
              rep(1, nrow(a) + 1L))$status == 0
}

test_that("a coefficient's sign is determined exactly when one sign alone separates", {
  skip_if_no_lp()
  old <- options(quorvane.lp = TRUE); on.exit(options(old))
  set.seed(3)
  g <- matrix(rnorm(600), 200)
  cases <- list(
    # a threshold between -1 and 1: the intercept takes either sign
    centred = list(d = data.frame(x = c(-2, -1, 1, 2), y = c(0, 0, 1, 1)), f = y ~ x,
                   determined = c("(Intercept)" = FALSE, x = TRUE)),
    # every threshold lies in (2, 3): the intercept is negative
    offset = list(d = data.frame(x = 1:4, y = c(0, 0, 1, 1)), f = y ~ x,
                  determined = c("(Intercept)" = TRUE, x = TRUE)),
    # x alone separates; through the origin no hyperplane does
    two = list(d = data.frame(x = 1:6, z = c(3, 1, 4, 1, 5, 9), y = c(0, 0, 0, 1, 1, 1)),
               f = y ~ x + z, determined = c("(Intercept)" = TRUE, x = TRUE, z = FALSE)),
    # a thin cone: the columns the rule uses are fixed, the others free
    rule = list(d = data.frame(g, y = as.integer(g %*% c(1, 2, 0) + 0.3 > 0)), f = y ~ .,
                determined = c("(Intercept)" = TRUE, X1 = TRUE, X2 = TRUE, X3 = FALSE)),
    birthwt = list(d = MASS::birthwt, f = low ~ .,
                   determined = c("(Intercept)" = TRUE, age = FALSE, lwt = FALSE, race = FALSE,
                                  smoke = FALSE, ptl = FALSE, ht = FALSE, ui = FALSE,
                                  ftv = FALSE, bwt = TRUE))
  )
  for (nm in names(cases)) {
    k <- cases[[nm]]
    r <- quorv(k$f, data = k$d)
    expect_identical(r$verdict$verdict, "complete", label = nm)
    expect_identical(r$verdict$sign_determined, k$determined, label = nm)
    # every coefficient diverges, with a sign a separating hyperplane has
    div <- r$verdict$diverging
    expect_true(all(is.infinite(div)), label = nm)
    if (light) next
    mm <- model.matrix(k$f, k$d)
    y <- model.response(model.frame(k$f, k$d))
    for (j in seq_along(div)) {
      occurs <- c(sign_occurs(mm, y, j, -1), sign_occurs(mm, y, j, 1))
      expect_identical(sum(occurs) == 1L, k$determined[[j]], label = paste(nm, names(div)[j]))
      expect_true(occurs[(sign(div[[j]]) + 3) / 2], label = paste(nm, names(div)[j]))
    }
  }
})

test_that("signs are not weighed for aliased columns, nor beyond the verdict's reach", {
  skip_if_no_lp()
  old <- options(quorvane.lp = TRUE); on.exit(options(old))
  d <- data.frame(x1 = c(1, 2, 3, 4, 5, 6), x2 = c(2, 1, 2, 1, 2, 1), y = c(0, 0, 0, 1, 1, 1))
  d$x3 <- d$x1 + d$x2
  r <- quorv(y ~ x1 + x2 + x3, data = d)
  expect_identical(r$verdict$sign_determined[["x3"]], NA)
  expect_identical(r$verdict$diverging[["x3"]], NA_real_)
  expect_false(anyNA(r$verdict$sign_determined[c("(Intercept)", "x1", "x2")]))
  # overlap and quasi-complete separation weigh no signs
  expect_null(quorv(am ~ wt + hp, mtcars)$verdict$sign_determined)
  q <- quorv(y ~ x, data.frame(x = c(1, 2, 3, 3, 4, 5), y = c(0, 0, 0, 1, 1, 1)))
  expect_identical(q$verdict$verdict, "quasi-complete")
  expect_null(q$verdict$sign_determined)
})

test_that("the work budget leaves signs undecided, never wrong", {
  skip_if_no_lp()
  skip_if(light, "its check's programs are lpSolve's, which valgrind faults")
  old <- options(quorvane.lp = TRUE); on.exit(options(old))
  set.seed(5)
  g <- matrix(rnorm(300 * 30), 300)
  y <- as.integer(g %*% seq_len(30) + 0.5 > 0)
  r <- quorv(g, y)
  det <- r$verdict$sign_determined
  expect_true(anyNA(det))      # this many columns exceed the budget
  mm <- cbind(1, g)
  for (j in which(!is.na(det))) {
    occurs <- c(sign_occurs(mm, y, j, -1), sign_occurs(mm, y, j, 1))
    expect_identical(sum(occurs) == 1L, det[[j]], label = names(det)[j])
  }
})

test_that("the least signed distance with one slope set to 0 is R's, bit for bit", {
  set.seed(5)
  least <- function(z, s, signed, slopes)
    .Call(quorvane:::C_quorvane_least_without_columns, z, s, signed, slopes)
  for (case in 1:30) {
    n <- sample(1:50, 1); p <- sample(1:6, 1)
    z <- matrix(rnorm(n * p) * 10^sample(-8:8, n * p, TRUE), n)
    s <- sample(c(-1, 1), n, TRUE)
    slopes <- rnorm(p) * 10^sample(-5:5, p, TRUE)
    signed <- s * drop(z %*% slopes) + runif(n)
    if (case %% 10 == 0) z[sample(n, 1), 1] <- NaN
    expect_identical(sprintf("%a", least(z, s, signed, slopes)),
                     sprintf("%a", vapply(seq_len(p), function(j)
                       min(signed - s * z[, j] * slopes[j]), 0)), info = case)
  }
})
