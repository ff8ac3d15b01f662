# Mixed models: the separation of the fixed-effects design, the same answer
# as the glm of the same fixed effects.

mixed_data <- local({
  set.seed(4)
  d <- data.frame(g = factor(rep(1:8, each = 10)), treat = rep(0:1, 40), x2 = rnorm(80))
  d$y <- rbinom(80, 1, plogis(0.5 * d$x2 + rnorm(8)[d$g]))
  d$y[d$treat == 1] <- 1L                 # every treated observation is of class 1
  d
})

same_fixed_answer <- function(mixed, f) {
  g <- suppressWarnings(glm(f, binomial, mixed_data))
  a <- quorv(mixed)
  b <- quorv(g)
  expect_identical(c(a$count, a$lower, a$n), c(b$count, b$lower, b$n))
  expect_identical(a$verdict[c("verdict", "diverging")], b$verdict[c("verdict", "diverging")])
  expect_identical(a$classes, b$classes)
  a
}

test_that("glmer fits: a fixed effect that separates, and one that does not", {
  skip_if_not_installed("lme4")
  sep <- suppressWarnings(lme4::glmer(y ~ treat + x2 + (1 | g), data = mixed_data,
                                      family = binomial))
  r <- same_fixed_answer(sep, y ~ treat + x2)
  expect_identical(r$verdict$verdict, "quasi-complete")
  expect_identical(r$verdict$diverging[["treat"]], Inf)
  expect_output(print(r), "quasi-complete separation; the coefficient of treat diverges")
  # update() refits the mixed model, random effects and all
  u <- update(r, . ~ . - treat)
  expect_identical(u$verdict$verdict, "overlap")
  expect_identical(formula(u), y ~ x2 + (1 | g))
  ok <- suppressWarnings(lme4::glmer(y ~ x2 + (1 | g), data = mixed_data, family = binomial))
  expect_identical(same_fixed_answer(ok, y ~ x2)$verdict$verdict, "overlap")
  expect_error(quorv(lme4::glmer(y ~ 1 + (1 | g), data = mixed_data, family = binomial)),
               "no fixed effect besides the intercept")
})

test_that("glmmTMB fits give the same answer", {
  skip_if_not_installed("glmmTMB")
  sep <- suppressWarnings(glmmTMB::glmmTMB(y ~ treat + x2 + (1 | g), mixed_data,
                                           family = binomial))
  r <- same_fixed_answer(sep, y ~ treat + x2)
  expect_identical(r$verdict$verdict, "quasi-complete")
  gauss <- suppressWarnings(glmmTMB::glmmTMB(x2 ~ treat + (1 | g), mixed_data))
  expect_error(quorv(gauss), "family binomial")
})
