# The whole default call under a watchdog: generated data sets (n of 50, 100,
# 200 or 300 rows, 2 to 5 Gaussian predictors, classes from a random
# hyperplane with Gaussian noise), one seed each, each call in a forked
# child that is killed after `--limit` seconds. Fails when a call does not
# return in time, stops with an error or counts more than the search alone;
# lists the calls over ten times the median, and with --strict fails on them
# too (timings on a shared machine are noisy: CI does not use it).
#
#   Rscript tests/fuzz/calls.R [first seed] [last seed] [--limit seconds] [--seeds a,b,...] [--strict]
#
# CI scans a short range; the long scan is seeds 20001 to 40000.
args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  at <- match(name, args)
  if (is.na(at)) return(default)
  value <- args[at + 1L]
  args <<- args[-c(at, at + 1L)]
  value
}
strict <- "--strict" %in% args
args <- setdiff(args, "--strict")
limit <- as.numeric(option("--limit", "30"))
listed <- option("--seeds", "")
range <- as.integer(args)
seeds <- c(if (nzchar(listed)) as.integer(strsplit(listed, ",")[[1]]),
           if (length(range) == 2L) seq(range[1L], range[2L]))
if (!length(seeds)) stop("no seeds: give a first and a last seed, or --seeds")
suppressMessages(library(quorvane))

generated <- function(seed) {
  set.seed(seed)
  n <- sample(c(50, 100, 200, 300), 1)
  p <- sample(2:5, 1)
  x <- matrix(rnorm(n * p), n, p)
  y <- as.integer(x %*% rnorm(p) + rnorm(n, sd = runif(1, 0.1, 0.6)) > 0)
  list(x = x, y = y)
}

# The call in a child: its seconds and count, or NULL when the watchdog
# killed it.
watched <- function(d) {
  job <- parallel::mcparallel({
    started <- proc.time()[["elapsed"]]
    r <- quorv(d$x, d$y)
    # no search runs when the programs prove complete separation first
    c(seconds = proc.time()[["elapsed"]] - started, count = r$count,
      search = if (is.null(r$search)) NA else r$search$count)
  }, silent = TRUE)
  out <- parallel::mccollect(job, wait = FALSE, timeout = limit)
  if (is.null(out)) {
    tools::pskill(job$pid, tools::SIGKILL)
    parallel::mccollect(job, wait = TRUE)
    return(NULL)
  }
  out[[1L]]
}

seconds <- rep(NA_real_, length(seeds))
failed <- character()
for (k in seq_along(seeds)) {
  r <- watched(generated(seeds[k]))
  if (is.null(r)) {
    failed <- c(failed, sprintf("seed %d: no answer within %g s", seeds[k], limit))
  } else if (inherits(r, "try-error")) {
    failed <- c(failed, sprintf("seed %d: %s", seeds[k], conditionMessage(attr(r, "condition"))))
  } else {
    seconds[k] <- r[["seconds"]]
    if (!is.na(r[["search"]]) && r[["count"]] > r[["search"]])
      failed <- c(failed, sprintf("seed %d: count %d above the search's %d", seeds[k],
                                  as.integer(r[["count"]]), as.integer(r[["search"]])))
  }
}
typical <- stats::median(seconds, na.rm = TRUE)
slow <- which(seconds > 10 * max(typical, 0.01))
for (k in slow) {
  line <- sprintf("seed %d: %.2f s, over ten times the median %.3f s", seeds[k], seconds[k],
                  typical)
  if (strict) failed <- c(failed, line) else cat(line, "\n", sep = "")
}
cat(sprintf("%d calls: median %.3f s, slowest %.3f s (seed %d)\n", length(seeds), typical,
            max(seconds, na.rm = TRUE), seeds[which.max(seconds)]))
if (length(failed)) {
  cat(failed, sep = "\n")
  quit(status = 1)
}
cat("every call answered\n")
