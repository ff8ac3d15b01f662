# What R users reach for: the call and update(), model-fitting conventions,
# coefficients in their units, the usual generics.

agg <- local({
  d <- mtcars
  d$heavy <- as.integer(d$wt > 3.2)
  stats::aggregate(cbind(s = am, f = 1 - am) ~ cyl + heavy, data = d, FUN = sum)
})
# one row per observation of `agg`
expanded <- with(agg, data.frame(cyl = rep(cyl, s + f), heavy = rep(heavy, s + f),
                                 am = unlist(Map(function(s, f) c(rep(1, s), rep(0, f)), s, f))))

same_answer <- function(a, b) {
  expect_identical(a$count, b$count)
  expect_identical(a$n, b$n)
  expect_identical(a$lower, b$lower)
  expect_identical(a$verdict$verdict, b$verdict$verdict)
}

test_that("the call is the user's, and update() refits", {
  r <- quorv(am ~ wt + hp, data = mtcars, ndir = 200)
  expect_identical(r$call, quote(quorv(x = am ~ wt + hp, data = mtcars, ndir = 200)))
  u <- update(r, . ~ . + qsec, ndir = 300)
  expect_identical(u$kept, c("wt", "hp", "qsec"))
  expect_identical(u$ndir_requested, 300L)
  expect_identical(formula(u), am ~ wt + hp + qsec)
})

test_that("binomial data in every form glm takes give the answer of one row per observation", {
  one <- quorv(am ~ cyl + heavy, data = expanded)
  same_answer(quorv(cbind(s, f) ~ cyl + heavy, data = agg), one)
  agg$trials <- agg$s + agg$f
  agg$share <- agg$s / agg$trials
  same_answer(quorv(share ~ cyl + heavy, data = agg, weights = trials), one)
  # (these data separate quasi-completely: glm warns of fitted probabilities 0 or 1)
  fits <- suppressWarnings(list(
    glm(cbind(s, f) ~ cyl + heavy, data = agg, family = binomial),
    glm(share ~ cyl + heavy, data = agg, weights = trials, family = binomial),
    glm(am ~ cyl + heavy, data = expanded, family = binomial, y = FALSE)))
  for (g in fits) same_answer(quorv(g), one)
  # a case per class and row, named by the row
  r <- quorv(cbind(s, f) ~ cyl + heavy, data = agg)
  expect_identical(sum(r$weights), nrow(expanded))
  expect_identical(r$count, sum(r$weights[r$wrong_side]))
  expect_true(all(grepl("\\((s|f)\\)$", r$case_names)))
})

test_that("weights count observations, as repeated rows do", {
  w <- rep(1:3, length.out = nrow(mtcars))
  rep_rows <- mtcars[rep(seq_len(nrow(mtcars)), w), ]
  a <- quorv(am ~ wt + hp, data = mtcars, weights = w)
  b <- quorv(am ~ wt + hp, data = rep_rows)
  same_answer(a, b)
  expect_identical(sprintf("%a", a$direction), sprintf("%a", b$direction))
  expect_identical(a$n, sum(w))
  # a weighted row is counted, not copied: 32 rows standing for 2^31 - 32
  # observations (as copies, 17 GB of rows) cost what the 32 rows cost
  one <- quorv(am ~ wt + hp, data = mtcars)
  big <- quorv(am ~ wt + hp, data = mtcars, weights = rep(67108863, 32))
  expect_identical(big$n, 67108863L * 32L)
  expect_identical(c(big$count, big$lower), 67108863L * c(one$count, one$lower))
  expect_identical(big$wrong_side, one$wrong_side)
  expect_error(quorv(am ~ wt + hp, data = mtcars, weights = rep(67108864, 32)),
               "at most 2147483647 can be counted")
  x <- as.matrix(mtcars[, c("wt", "hp")])
  same_answer(quorv(x, mtcars$am, weights = w), a)
  # weight 0 leaves a row out
  z <- quorv(am ~ wt + hp, data = mtcars, weights = as.integer(seq_len(32) != 5))
  same_answer(z, quorv(am ~ wt + hp, data = mtcars[-5, ]))
})

test_that("subset and na.action work as in glm, and the result says what was dropped", {
  d <- mtcars
  d$wt[c(3, 7)] <- NA
  kept <- d[!is.na(d$wt) & d$cyl > 4, ]
  a <- quorv(am ~ wt + hp, data = d, subset = cyl > 4)
  same_answer(a, quorv(am ~ wt + hp, data = kept))
  expect_identical(names(a$na.action), "Duster 360")   # row 3 (cyl 4) goes with the subset
  expect_s3_class(quorv(am ~ wt + hp, data = d, na.action = na.exclude)$na.action, "exclude")
  expect_error(quorv(am ~ wt + hp, data = d, na.action = na.fail), "missing values")
  expect_output(print(a), "1 row with missing values omitted")
  old <- options(na.action = "na.fail")
  on.exit(options(old))
  expect_error(quorv(am ~ wt + hp, data = d), "missing values")
  options(old)
  x <- as.matrix(d[, c("wt", "hp")])
  same_answer(quorv(x, d$am, subset = d$cyl > 4), a)
  g <- glm(am ~ wt + hp, data = d, family = binomial, na.action = na.exclude)
  same_answer(quorv(g), quorv(am ~ wt + hp, data = d))
  expect_error(quorv(am ~ wt, data = mtcars, subset = x2 > 1), "object 'x2' not found")
})

test_that("coef() is the hyperplane in the user's units: the model matrix times it is positive on the class-1 side", {
  set.seed(2)
  a <- matrix(rnorm(200), 100)
  flat <- cbind(a, a %*% c(1, 2) + 3)                     # rows in a plane: a reduction
  y <- as.integer(a[, 1] + rnorm(100, sd = 0.3) > 0)
  fits <- list(quorv(am ~ wt + hp + qsec, data = mtcars),
               quorv(am ~ wt + hp, data = mtcars, refine = FALSE, certificate = FALSE),
               quorv(cbind(wt = mtcars$wt, one = 1, hp = mtcars$hp), mtcars$am),
               quorv(flat, y, refine = FALSE, certificate = FALSE))
  mms <- list(model.matrix(~ wt + hp + qsec, mtcars), model.matrix(~ wt + hp, mtcars),
              cbind(1, mtcars$wt, 1, mtcars$hp), cbind(1, flat))
  for (k in seq_along(fits)) {
    r <- fits[[k]]
    above <- drop(mms[[k]] %*% coef(r)) > 0
    expect_identical(unname(above != (r$class == 1L)), r$wrong_side, info = k)
    expect_identical(names(coef(r)), c("(Intercept)", r$columns))
  }
  expect_identical(unname(coef(fits[[3]])["one"]), 0)
  # the reduction's direction is given in the columns, its own kept aside
  expect_gt(fits[[4]]$reductions, 0L)
  expect_identical(names(fits[[4]]$direction), c("x1", "x2", "x3"))
  expect_identical(names(fits[[4]]$reduced_direction), c("z1", "z2"))
  expect_output(print(summary(fits[[4]])), "the direction is given in the columns")
})

test_that("nobs, format, as.data.frame, tidy and glance", {
  r <- quorv(am ~ wt + hp, data = mtcars)
  expect_identical(nobs(r), 32L)
  expect_identical(format(r), "separation count 1 of 32 observations, 3.1% (exact; overlap)")
  # digits, as print.glm takes them
  expect_match(format(r, digits = 6), "3.125%", fixed = TRUE)
  expect_output(print(r, digits = 5), "(3.12%)", fixed = TRUE)
  wide <- capture.output(print(summary(r), digits = 8))
  narrow <- capture.output(print(summary(r), digits = 2))
  expect_true(any(grepl(format(r$direction[["wt"]], digits = 8), wide, fixed = TRUE)))
  expect_false(any(grepl(format(r$direction[["wt"]], digits = 8), narrow, fixed = TRUE)))
  df <- as.data.frame(r)
  expect_identical(df$row, rownames(mtcars))
  expect_identical(df$wrong_side, r$wrong_side)
  expect_identical(df$class, ifelse(mtcars$am == 1, "am = 1", "am = 0"))
  skip_if_not_installed("generics")
  tidied <- generics::tidy(r)
  expect_identical(tidied$term, c("(Intercept)", "wt", "hp"))
  expect_identical(tidied$estimate, unname(coef(r)))
  glanced <- generics::glance(r)
  expect_identical(c(glanced$count, glanced$lower, glanced$upper), c(1L, 1L, 1L))
})

test_that("augment() gives a row per row of the data, padded as under na.exclude", {
  skip_if_not_installed("generics")
  d <- mtcars
  d$wt[3] <- NA
  r <- quorv(am ~ wt + hp, data = d, na.action = na.exclude)
  # the wrong side by name, and by row of the data (the issue's own idiom
  # named the car after the one left out)
  expect_identical(r$case_names[r$wrong_side], "Toyota Corona")
  expect_identical(which(naresid(r$na.action, r$wrong_side)), 21L)
  a <- generics::augment(r)
  expect_identical(a$.rownames, rownames(d))
  expect_identical(which(a$.wrong_side), 21L)
  expect_true(all(is.na(a[3, -1])))
  # .fitted is the model matrix times coef(), its sign the side of class 1
  used <- d[-3, ]
  fitted <- drop(model.matrix(~ wt + hp, used) %*% coef(r))
  expect_equal(a$.fitted[-3], unname(fitted), tolerance = 1e-12)
  expect_identical(a$.wrong_side[-3], unname((fitted > 0) != (used$am == 1)))
  expect_identical(a$.class[-3], ifelse(used$am == 1, "am = 1", "am = 0"))
  expect_identical(names(generics::augment(r, data = d))[1:11], names(d))
  expect_error(generics::augment(r, data = used), "give the data as quorv\\(\\) used them")
  # binomial rows: the observations on the wrong side are counted; the rows
  # on the hyperplane and in the bound's groups are the verdict's and proof's
  b <- quorv(cbind(s, f) ~ cyl + heavy, data = agg)
  ab <- generics::augment(b, data = agg)
  expect_identical(sum(ab$.wrong_side), b$count)
  expect_true(all(is.na(ab$.class)))
  expect_identical(ab$.on_hyperplane, tapply(b$verdict$on_hyperplane, b$case_row, any,
                                             simplify = TRUE)[seq_len(nrow(agg))] %in% TRUE)
  in_groups <- unique(b$case_row[unlist(lapply(b$lower_certificates, `[[`, "rows"))])
  expect_identical(which(ab$.in_group), sort(in_groups))
})

test_that("summary names the rows on the wrong side and shows at most ten", {
  set.seed(3)
  x <- matrix(rnorm(400), 200)
  rownames(x) <- paste0("obs", 1:200)
  r <- quorv(x, rbinom(200, 1, 0.5), time_limit = 0)
  out <- paste(capture.output(print(summary(r))), collapse = " ")
  wrong <- rownames(x)[r$wrong_side]
  expect_gt(length(wrong), 10L)
  expect_match(out, paste0("threshold: ", wrong[1], ", ", wrong[2]), fixed = TRUE)
  expect_match(out, paste0("and ", length(wrong) - 10L, " more ($wrong_side)"), fixed = TRUE)
  expect_false(grepl(wrong[11], out, fixed = TRUE))
})

test_that("print never breaks a line inside a class name", {
  d <- data.frame(x = c(1:6, 3.5), y = factor(c(rep("a rather long class name", 3),
                                                 rep("another long class name", 3),
                                                 "a rather long class name")))
  old <- options(width = 40)
  on.exit(options(old))
  out <- capture.output(print(quorv(y ~ x, data = d)))
  quoted <- unlist(regmatches(out, gregexpr('"[^"]*"?', out)))
  expect_true(all(grepl('^"[^"]*"$', quoted)))          # every quote closes on its line
  expect_true(all(nchar(out[-1]) <= 40))                # the first line is not wrapped
})

test_that("ndir beyond the distinct subsets is capped, with the same answer as the cap", {
  set.seed(1)
  x <- matrix(rnorm(64), 32)
  y <- rbinom(32, 1, 0.5)
  r <- quorv(x, y, ndir = 1e9, refine = FALSE, certificate = FALSE)
  cap <- ceiling(choose(32, 2) * (log(choose(32, 2)) + 10))
  expect_identical(r$subsets, as.integer(cap))
  expect_identical(r$ndir_requested, 1000000000L)
  expect_true(r$ndir_capped)
  expect_false(quorv(x, y, ndir = 500, refine = FALSE)$ndir_capped)
  same <- quorv(x, y, ndir = cap, refine = FALSE, certificate = FALSE)
  expect_identical(r$count, same$count)
  expect_identical(r$direction, same$direction)
  expect_output(print(r), "was capped at 8039")
})

test_that("glm users' habits: offsets, update() of a glm's result, clashing names, diverging", {
  # an offset is accepted and changes nothing
  plain <- quorv(am ~ wt + hp, data = mtcars)
  shifted <- quorv(am ~ wt + hp, data = mtcars, offset = qsec)
  expect_identical(shifted$count, plain$count)
  f <- glm(am ~ wt + hp, binomial, mtcars)
  expect_identical(quorv(f, offset = mtcars$qsec)$count, plain$count)
  # update() of a result built from a glm refits the glm in its data
  # (with qsec the glm separates, and says so in its warnings)
  more <- suppressWarnings(update(quorv(f), . ~ . + qsec))
  expect_identical(more$kept, c("wt", "hp", "qsec"))
  # clashing column names are matched by position: coef() separates as counted
  set.seed(1)
  X <- cbind(a = rnorm(20), a = rnorm(20))
  y <- as.integer(X[, 1] - X[, 2] + rnorm(20, sd = .3) > 0)
  r <- quorv(X, y)
  expect_identical(names(coef(r)), c("(Intercept)", "a", "a.1"))
  expect_identical(sum((cbind(1, X) %*% coef(r) > 0) != (y == 1)), r$count)
  # complete separation names its diverging coefficients too
  sep <- quorv(am ~ wt + qsec, data = mtcars)
  expect_identical(sep$verdict$verdict, "complete")
  expect_identical(names(sep$verdict$diverging), c("(Intercept)", "wt", "qsec"))
  expect_true(all(is.infinite(sep$verdict$diverging)))
})

test_that("wrong_side() and as.data.frame() line up with the data's rows", {
  d <- mtcars
  d$wt[c(3, 7)] <- NA
  r <- quorv(am ~ wt + hp, data = d, na.action = na.exclude)
  w <- wrong_side(r)
  expect_identical(names(w), rownames(d))
  expect_identical(which(is.na(w)), c("Datsun 710" = 3L, "Duster 360" = 7L))
  expect_identical(unname(w[!is.na(w)]), r$wrong_side)
  a <- as.data.frame(r)
  expect_identical(a$row, rownames(d))
  expect_true(all(is.na(a[c(3, 7), -1])))
  expect_identical(a$wrong_side[-c(3, 7)], r$wrong_side)
  # two cases a row: a row is on the wrong side when an observation of it is
  g <- quorv(cbind(s, f) ~ x, data.frame(s = c(5, 1, 0), f = c(3, 4, 2), x = c(0, 1, 3)))
  expect_identical(unname(wrong_side(g)),
                   vapply(1:3, function(i) any(g$wrong_side[g$case_row == i]), TRUE))
  # a row of weight 0 has no case, and is on no side
  z <- quorv(am ~ wt + hp, data = mtcars, weights = as.integer(seq_len(32) != 32))
  expect_identical(names(wrong_side(z)), rownames(mtcars))
  expect_false(wrong_side(z)[[32]])
  expect_error(fitted(r), "wrong_side\\(x\\) says which rows", class = "quorvane_argument_error")
  expect_error(residuals(r), "fits no model with residuals", class = "quorvane_error")
  expect_error(wrong_side(lm(mpg ~ wt, mtcars)), "must be a result of quorv\\(\\), not an object of class lm")
})
