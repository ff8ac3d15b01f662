# Runs the testthat suite against the installed package and prints the
# closing line "N passed, N failed, N skipped", counting expectations: those
# of testthat (an error inside a test counts as one failure, a skip as one
# skipped) and the native checks, whose closing line and exit status are the
# two arguments. Native checks that did not report, or a native program that
# exited with an error it did not count, add one failure.
# a developer's run, not CRAN's: snapshot tests compare (testthat skips them on CRAN)
Sys.setenv(NOT_CRAN = "true")
suppressPackageStartupMessages({
  library(testthat)
  library(quorvane)
})
args <- commandArgs(trailingOnly = TRUE)
native_line <- if (length(args) >= 1) args[[1]] else ""
native_status <- if (length(args) >= 2) as.integer(args[[2]]) else 1L
native <- c(passed = 0, failed = 1, skipped = 0)
if (grepl("^native: [0-9]+ passed, [0-9]+ failed(, [0-9]+ skipped)?$", native_line)) {
  n <- as.numeric(regmatches(native_line, gregexpr("[0-9]+", native_line))[[1]])
  native <- c(passed = n[1], failed = n[2], skipped = if (length(n) > 2) n[3] else 0)
}
if (native_status != 0 && native[["failed"]] == 0) native[["failed"]] <- 1
if (native[["failed"]] > 0 && !grepl("^native: ", native_line))
  cat("the native test program did not finish (exit status ", native_status, ")\n", sep = "")

# QUORVANE_TEST_FILTER runs the test files whose names match it (CI's checks
# of this script itself)
filter <- Sys.getenv("QUORVANE_TEST_FILTER")
results <- as.data.frame(test_dir("tests/testthat", reporter = "progress",
                                  filter = if (nzchar(filter)) filter else NULL,
                                  stop_on_failure = FALSE))
passed <- sum(results$passed) + native[["passed"]]
failed <- sum(results$failed) + sum(results$error) + native[["failed"]]
skipped <- sum(results$skipped & !results$error) + native[["skipped"]]
cat(sprintf("expectations: %d tests in testthat, %d native checks\n", nrow(results),
            native[["passed"]] + native[["failed"]] + native[["skipped"]]))
cat(sprintf("%d passed, %d failed, %d skipped\n", passed, failed, skipped))
quit(status = if (failed > 0) 1 else 0)
