# glm(..., method = "quorv_separation") gives quorv()'s answer on exactly the
# model glm would fit, and update() checks a fitted glm in one step.

agg <- local({
  d <- mtcars
  d$heavy <- as.integer(d$wt > 3.2)
  stats::aggregate(cbind(s = am, f = 1 - am) ~ cyl + heavy, data = d, FUN = sum)
})

test_that("the method's answer is quorv()'s on the same model, in every form glm takes", {
  d <- data.frame(x = 1:4, y = c(0, 0, 1, 1))
  cases <- list(
    complete = list(y ~ x, d, NULL),
    "no intercept" = list(y ~ 0 + x, d, NULL),
    overlap = list(am ~ wt + hp, mtcars, NULL),
    weights = list(am ~ wt + hp, mtcars, rep(1:4, 8)),
    "quasi-complete, cbind" = list(cbind(s, f) ~ cyl + heavy, agg, NULL),
    factor = list(factor(vs, labels = c("V", "S")) ~ mpg, mtcars, NULL))
  for (k in names(cases)) {
    f <- cases[[k]][[1]]; data <- cases[[k]][[2]]; data[["w"]] <- cases[[k]][[3]]
    wt <- if (is.null(data[["w"]])) NULL else quote(w)   # (data$w would match mtcars$wt)
    fitted <- suppressWarnings(eval(bquote(glm(.(f), binomial, data, weights = .(wt)))))
    checked <- eval(bquote(glm(.(f), binomial, data, weights = .(wt),
                               method = "quorv_separation")))
    direct <- quorv(fitted)
    mine <- quorv(checked)
    expect_s3_class(checked, "quorv_glm")
    expect_identical(c(mine$count, mine$lower, mine$n), c(direct$count, direct$lower, direct$n),
                     label = k)
    expect_identical(mine$verdict[c("verdict", "diverging")], direct$verdict[c("verdict", "diverging")],
                     label = k)
    expect_identical(mine$classes, direct$classes, label = k)
    expect_identical(names(coef(checked)), names(coef(fitted)), label = k)
    if (mine$verdict$verdict == "overlap") expect_true(all(coef(checked) == 0), label = k)
    else expect_identical(coef(checked), mine$verdict$diverging, label = k)
  }
  # update() on a fitted glm, and an offset (glm then refits the intercept
  # alone through the method)
  g <- suppressWarnings(glm(cbind(s, f) ~ cyl + heavy, binomial, agg))
  u <- update(g, method = "quorv_separation")
  expect_identical(quorv(u)$verdict$verdict, "quasi-complete")
  o <- glm(y ~ x, binomial, d, method = "quorv_separation", offset = rep(1, 4))
  expect_identical(coef(o), c("(Intercept)" = -Inf, x = Inf))
  expect_output(print(u), "quasi-complete separation")
  expect_error(glm(mpg ~ wt, gaussian, mtcars, method = "quorv_separation"), "family binomial")
})
