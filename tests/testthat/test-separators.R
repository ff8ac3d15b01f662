# The columns that alone separate: the smallest set, checked against each
# column's own range and the whole model's verdict.

test_that("the columns that alone separate are found, smallest where that is proven", {
  skip_if_no_lp()
  skip_if_not_installed("MASS")
  b <- MASS::birthwt
  birth <- quorv(low ~ ., b)
  expect_identical(birth$verdict$separated_by, list(columns = "bwt", smallest = TRUE))
  # low is bwt < 2500: bwt's own range splits the classes
  expect_lt(max(b$bwt[b$low == 1]), min(b$bwt[b$low == 0]))
  expect_match(paste(capture.output(print(birth)), collapse = " "),
               "bwt alone separates the classes completely", fixed = TRUE)
  data("endometrial", package = "brglm2", envir = environment())
  endo <- quorv(HG ~ NV + PI + EH, data = endometrial)
  expect_identical(endo$verdict$verdict, "quasi-complete")
  expect_identical(endo$verdict$separated_by, list(columns = "NV", smallest = TRUE))
  # neither wt nor qsec alone separates (their ranges overlap across the
  # classes), together they do: all the model's columns, printed as nothing new
  both <- quorv(am ~ wt + qsec, data = mtcars)
  expect_identical(both$verdict$separated_by, list(columns = c("wt", "qsec"), smallest = TRUE))
  for (v in list(mtcars$wt, mtcars$qsec))
    expect_true(max(v[mtcars$am == 0]) > min(v[mtcars$am == 1]) &&
                max(v[mtcars$am == 1]) > min(v[mtcars$am == 0]))
  expect_false(any(grepl("alone separate", capture.output(print(both)))))
  expect_null(quorv(am ~ wt + hp, data = mtcars)$verdict$separated_by)   # overlap
})
