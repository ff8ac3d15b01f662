# The search of this checkout against an earlier build, side by side in one
# run: the same calls alternate between two fresh R processes, one per build,
# and the ratios of their median times are printed. Usage, from the root:
#   Rscript bench/against.R OTHER_LIB [quick]
# where OTHER_LIB is a library holding the earlier build (for example made
# with `git worktree add /tmp/old REV && R CMD INSTALL --library=OTHER_LIB /tmp/old`).
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) >= 1)
libs <- c(now = normalizePath("build/lib"), before = normalizePath(args[1]))
quick <- "quick" %in% args
cases <- expand.grid(n = if (quick) c(1e4, 1e5) else c(1e4, 1e5, 1e6), p = c(5, 20),
                     threads = c(1, 8))
if (length(args) >= 2 && grepl("^threads=", args[2]))
  cases <- cases[cases$threads == as.integer(sub("threads=", "", args[2])), ]
child <- tempfile(fileext = ".R")
writeLines(c(
  "a <- commandArgs(TRUE); .libPaths(c(a[1], .libPaths()))",
  "suppressPackageStartupMessages(library(quorvane))",
  "n <- as.numeric(a[2]); p <- as.integer(a[3]); threads <- as.integer(a[4])",
  "set.seed(1); x <- matrix(rnorm(n * p), n); y <- as.double(x[, 1] + rnorm(n, sd = 2) > 0)",
  "# builds before the exponents argument take one argument fewer",
  "k <- getDLLRegisteredRoutines('quorvane')$.Call$quorvane_separation$numParameters",
  "args <- c(list(x, y, c(rep(0, p), 0.5), 1000L, FALSE, threads, FALSE, FALSE, NULL), if (k >= 10) list(NULL), if (k >= 11) list(NULL))",
  "t <- system.time(r <- do.call(.Call, c('quorvane_separation', args, PACKAGE = 'quorvane')))[['elapsed']]",
  "cat(t, r$count, '\\n')"), child)
run <- function(lib, case) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c("--vanilla", child, lib, case$n, case$p, case$threads), stdout = TRUE)
  as.numeric(strsplit(trimws(out[length(out)]), " ")[[1]])
}
cat(sprintf("%8s %3s %8s %10s %10s %8s\n", "n", "p", "threads", "now s", "before s", "ratio"))
for (i in seq_len(nrow(cases))) {
  case <- cases[i, ]
  times <- list(now = numeric(), before = numeric())
  counts <- numeric()
  # the order alternates too, so that neither build always runs first
  for (rep in 1:(if (quick) 4 else 6)) for (b in if (rep %% 2) names(libs) else rev(names(libs))) {
    r <- run(libs[[b]], case)
    times[[b]] <- c(times[[b]], r[1])
    counts <- c(counts, r[2])
  }
  stopifnot(length(unique(counts)) == 1)
  now <- median(times$now); before <- median(times$before)
  cat(sprintf("%8d %3d %8d %10.3f %10.3f %8.2f\n", as.integer(case$n), as.integer(case$p),
              as.integer(case$threads), now, before, now / before))
}
