# The linear programs of the verdict side by side in one run: the separating
# program (max sum a_i b over a_i b >= 0, |b| <= 1) in Clp (transposed, dual
# simplex), lpSolve, GLPK and HiGHS (as written; GLPK and HiGHS where their
# R packages are installed), then the whole verdict with the package's
# solver against the search it follows (default ndir, one thread).
# From the root, after bash tools/install.sh:  Rscript bench/verdict.R [quick]
quick <- "quick" %in% commandArgs(trailingOnly = TRUE)
.libPaths(c(Sys.getenv("QUORVANE_LIB", "build/lib"), .libPaths()))
suppressPackageStartupMessages(library(quorvane))
ns <- asNamespace("quorvane")
timed <- function(expr) { gc(); unname(system.time(expr)["elapsed"]) }
make <- function(n, p, separable, seed = 1) {
  set.seed(seed)
  z <- matrix(rnorm(n * p), n)
  eta <- drop(z %*% seq(1, 2, length.out = p))
  cls <- as.integer(if (separable) eta > 0 else eta + rnorm(n, sd = 2) > 0)
  list(z = z, cls = cls)
}
glpk <- function(z, cls) {
  a <- ns$signed_rows(z, cls); q <- ncol(a)
  Rglpk::Rglpk_solve_LP(colSums(a), a, rep(">=", nrow(a)), rep(0, nrow(a)),
                        bounds = list(lower = list(ind = seq_len(q), val = rep(-1, q)),
                                      upper = list(ind = seq_len(q), val = rep(1, q))),
                        max = TRUE)$optimum
}
highs <- function(z, cls) {
  a <- ns$signed_rows(z, cls); q <- ncol(a)
  highs::highs_solve(L = colSums(a), lower = rep(-1, q), upper = rep(1, q), A = a,
                     lhs = rep(0, nrow(a)), rhs = rep(Inf, nrow(a)), maximum = TRUE)$objective_value
}
has_highs <- requireNamespace("highs", quietly = TRUE)
has_clp <- nzchar(.Call("quorvane_solvers", PACKAGE = "quorvane")[["lp"]])
has_glpk <- requireNamespace("Rglpk", quietly = TRUE)
with_solver <- function(s, expr) { old <- options(quorvane.lp = s); on.exit(options(old)); expr }
fmt <- function(t) if (is.na(t)) "-" else sprintf("%.3f", t)
cat("Clp built in:", has_clp, "; GLPK:", has_glpk, "; HiGHS:", has_highs, "\n")
cat(sprintf("%8s %3s %10s %15s %8s %10s %8s %8s %11s %9s %11s\n", "n", "p", "classes",
            "verdict", "Clp LP", "lpSolve LP", "GLPK LP", "HiGHS LP", "verdict s", "search s",
            "ver/search"))
sizes <- if (quick) c(1e3, 1e4, 1e5) else c(1e3, 1e4, 1e5, 1e6)
for (n in sizes) for (p in c(2, 20, 50)) for (separable in c(FALSE, TRUE)) {
  if (n * p > 2e7) next
  d <- make(n, p, separable)
  all_rows <- seq_len(n)
  t_clp <- if (has_clp) timed(ns$lp_separating(d$z, d$cls, all_rows)) else NA
  t_lps <- if (n * p <= 2e5) with_solver("lpSolve", timed(ns$lp_separating(d$z, d$cls, all_rows))) else NA
  t_glpk <- if (has_glpk && n * p <= 2e5) timed(glpk(d$z, d$cls)) else NA
  t_highs <- if (has_highs && n * p <= 2e6) timed(highs(d$z, d$cls)) else NA
  t_verdict <- timed(v <- ns$decide_verdict(d$z, d$cls)$verdict)
  t_search <- timed(.Call("quorvane_separation", d$z, as.double(d$cls), c(rep(0, p), 0.5), 1000L,
                          FALSE, 1L, FALSE, FALSE, NULL, NULL, NULL, PACKAGE = "quorvane"))
  cat(sprintf("%8d %3d %10s %15s %8s %10s %8s %8s %11.3f %9.3f %11.2f\n", as.integer(n),
              as.integer(p), if (separable) "separable" else "overlap", v, fmt(t_clp),
              fmt(t_lps), fmt(t_glpk), fmt(t_highs), t_verdict, t_search,
              t_verdict / t_search))
}
