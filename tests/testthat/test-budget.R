# The work budgets and the user's cap: what stops each phase.

test_that("what stops a phase is said: its work budget, or time_limit", {
  skip_if_no_lp()
  d <- gen_overlap(2, 3000, 5, 2)
  r <- quorv(d$x, d$y)
  expect_true(r$lower_stopped)
  expect_identical(r$stopped[["bound"]], "budget")
  expect_false(r$time_limited)
  expect_false(any(grepl("time_limit", capture.output(print(r)))))
  # a cap far below the budget's time ends the packing at once
  capped <- quorv(d$x, d$y, time_limit = 1e-9)
  expect_true(capped$time_limited)
  expect_true(capped$lower_stopped)
  expect_identical(capped$stopped[["bound"]], "time limit")
  expect_lte(capped$lower, r$lower)
  expect_match(paste(capture.output(print(capped)), collapse = " "),
               "Stopped by time_limit: the bound may differ on another machine")
})

test_that("a phase the cap stops is said, the hitting set's bound among them", {
  skip_if(quorvane:::mip_solver() != "cbc", "the 0/1 program runs in Cbc")
  ns <- asNamespace("quorvane")
  set.seed(3)
  subsets <- replicate(150, sort(sample(60, 3)), simplify = FALSE)
  mult <- sample(1:5, 60, TRUE)
  # its nodes run out first: its own work stopped it, and its bound holds
  own <- ns$call_budget()
  bound <- ns$hitting_bound(subsets, mult, nodes = 1, budget = own)
  expect_identical(own$stopped, c("hitting set" = "budget"))
  expect_false(ns$time_limited(own))
  expect_lte(bound, ns$hitting_set(subsets, mult, nodes = 1)$weight)
  # the cap had run out: the cap stopped it, and the answer says so
  capped <- ns$call_budget(1e-9)
  ns$start_cap(capped)
  Sys.sleep(0.01)
  ns$hitting_bound(subsets, mult, nodes = 1, budget = capped)
  expect_identical(capped$stopped, c("hitting set" = "time limit"))
  expect_true(ns$time_limited(capped))
  fit <- ns$adopt(list(row = 1L), 1L, list(tried = character()), list(verdict = "overlap"),
                  NULL, list(status = "not run"), character(), capped)
  expect_true(fit$time_limited)
})

test_that("no file but the budget's reads a clock", {
  root <- file.path("..", "..")
  skip_if_not(dir.exists(file.path(root, "src", "entries")), "no sources beside the tests")
  files <- c(list.files(file.path(root, "R"), full.names = TRUE),
             list.files(file.path(root, "src"), "\\.(cpp|h)$", recursive = TRUE,
                        full.names = TRUE))
  clock_reads <- paste("proc\\.time", "Sys\\.(time|Date)", "system\\.time", "_clock",
                       "::now\\(", "gettimeofday", "clock_gettime", "[^a-z_.]time\\(", sep = "|")
  reads <- vapply(files, function(f)
    any(grepl(clock_reads, readLines(f, warn = FALSE))), TRUE)
  expect_identical(sort(basename(files[reads])), c("budget.R", "clock.cpp"))
})
