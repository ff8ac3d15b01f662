# The candidates at larger n: the random search alone against the default
# call (fits, the elastic linear program with deletion, the verdict and the
# bounds), on overlapping classes with a linear signal, side by side in one
# run. Prints both counts, the lower bound, what found the count, and seconds.
# Run from the project root:   Rscript bench/large.R   (after tools/install.sh)
.libPaths(c(Sys.getenv("QUORVANE_LIB", "build/lib"), .libPaths()))
suppressPackageStartupMessages(library(quorvane))
sizes <- list(c(1000, 5), c(1000, 20), c(5000, 10), c(5000, 30), c(20000, 5), c(20000, 20))
cat(sprintf("%6s %3s %7s %7s %6s %7s %7s %s\n", "n", "p", "search", "count", "lower", "s srch",
            "s all", "found by"))
for (size in sizes) {
  n <- size[1]; p <- size[2]
  set.seed(n + p)
  x <- matrix(rnorm(n * p), n)
  y <- as.integer(drop(x %*% rnorm(p)) + rnorm(n, sd = 0.7) > 0)
  t_search <- system.time(s <- quorv(x, y, refine = FALSE, certificate = FALSE))[["elapsed"]]
  t_all <- system.time(r <- quorv(x, y))[["elapsed"]]
  cat(sprintf("%6d %3d %7d %7d %6s %7.2f %7.2f %s\n", n, p, s$count, r$count, format(r$lower),
              t_search, t_all, r$found_by))
}
