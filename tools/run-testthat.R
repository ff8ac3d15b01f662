# Runs the testthat suite against the installed package and prints the
# closing line "N passed, N failed, N skipped" (tests, native ones included
# when their own closing line is passed as the argument).
suppressPackageStartupMessages({
  library(testthat)
  library(quorvane)
})
args <- commandArgs(trailingOnly = TRUE)
native <- c(passed = 0, failed = 0)
if (length(args) == 1 && grepl("^native: [0-9]+ passed, [0-9]+ failed$", args)) {
  n <- as.numeric(regmatches(args, gregexpr("[0-9]+", args))[[1]])
  native <- c(passed = n[1], failed = n[2])
}
results <- as.data.frame(test_dir("tests/testthat", reporter = "progress",
                                  stop_on_failure = FALSE))
broken <- results$failed > 0 | results$error
skipped <- results$skipped & !broken
passed <- sum(!broken & !skipped) + native[["passed"]]
failed <- sum(broken) + native[["failed"]]
cat(sprintf("%d passed, %d failed, %d skipped\n", passed, failed, sum(skipped)))
quit(status = if (failed > 0) 1 else 0)
