test_that("an interrupt stops a long quorv() promptly with a condition, and R carries on", {
  skip_on_os("windows")
  skip_if(light, "timing-based, not run under valgrind")
  dir <- tempfile(); dir.create(dir)
  script <- file.path(dir, "child.R")
  writeLines(c(
    "library(quorvane)",
    "set.seed(1); x <- matrix(rnorm(4e5), 1e5); y <- as.integer(x[, 1] + rnorm(1e5) > 0)",
    sprintf("writeLines(as.character(Sys.getpid()), '%s')", file.path(dir, "pid")),
    "t0 <- Sys.time()",
    "r <- tryCatch(quorv(x, y, ndir = 1e8, threads = 2), interrupt = function(e) 'interrupted')",
    "took <- as.numeric(Sys.time() - t0, units = 'secs')",
    "after <- quorv(am ~ wt + hp, data = mtcars)$count",
    sprintf("writeLines(c(r, took, after), '%s')", file.path(dir, "out"))), script)
  # a command started in the background ignores SIGINT unless it is given back
  skip_if(system2("env", c("--default-signal=INT", "true")) != 0, "env cannot reset signals")
  system2("env", c("--default-signal=INT", file.path(R.home("bin"), "Rscript"), "--vanilla",
                   script), wait = FALSE, stdout = FALSE, stderr = FALSE)
  pid_file <- file.path(dir, "pid"); out <- file.path(dir, "out")
  for (i in 1:200) if (file.exists(pid_file)) break else Sys.sleep(0.05)
  pid <- as.integer(readLines(pid_file))
  Sys.sleep(1.5)
  tools::pskill(pid, tools::SIGINT)
  for (i in 1:200) if (file.exists(out) && length(readLines(out)) == 3) break else Sys.sleep(0.05)
  if (!file.exists(out)) tools::pskill(pid, tools::SIGKILL)
  res <- readLines(out)
  expect_identical(res[1], "interrupted")
  expect_lt(as.numeric(res[2]), 10)      # far below the hours the call would take
  expect_identical(res[3], "1")
})
