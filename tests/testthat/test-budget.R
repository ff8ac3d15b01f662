# The work budgets and the user's cap: what stops each phase.

test_that("what stops a phase is said: its work budget, or time_limit", {
  skip_if_no_lp()
  d <- gen_overlap(2, 3000, 5, 2)
  r <- quorv(d$x, d$y)
  expect_true(r$lower_stopped)
  expect_false(r$time_limited)
  expect_false(any(grepl("time_limit", capture.output(print(r)))))
  # a cap far below the budget's time ends the packing at once
  capped <- quorv(d$x, d$y, time_limit = 1e-9)
  expect_true(capped$time_limited)
  expect_true(capped$lower_stopped)
  expect_lte(capped$lower, r$lower)
  expect_match(paste(capture.output(print(capped)), collapse = " "),
               "Stopped by time_limit: this bound may differ on another machine")
})
