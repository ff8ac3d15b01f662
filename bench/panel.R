# The default call on real binary-response data sets that ship with R or with
# Debian's R packages (mlbench: r-cran-mlbench): the search's count alone,
# the default call's count, proven lower bound and exact-search status, the
# verdict, what found the count, and the seconds of each. Run from the
# project root:
#   Rscript bench/panel.R        (after bash tools/install.sh)
.libPaths(c(Sys.getenv("QUORVANE_LIB", "build/lib"), .libPaths()))
suppressPackageStartupMessages(library(quorvane))
sets <- list(
  "mtcars: am ~ ." = function() list(am ~ ., mtcars),
  "MASS::Pima.tr: type ~ ." = function() list(type ~ ., MASS::Pima.tr),
  "MASS::biopsy: class ~ V1..V9" = function() list(class ~ . - ID, na.omit(MASS::biopsy)),
  "MASS::birthwt: low ~ . - bwt" = function() list(low ~ . - bwt, MASS::birthwt),
  "MASS::crabs: sex ~ FL + RW + CL + CW + BD" =
    function() list(sex ~ FL + RW + CL + CW + BD, MASS::crabs),
  "infert: case ~ age + parity + induced + spontaneous" =
    function() list(case ~ age + parity + induced + spontaneous, infert),
  "mlbench::Ionosphere: Class ~ . (V2 is constant)" = function() {
    e <- new.env(); utils::data("Ionosphere", package = "mlbench", envir = e)
    d <- e$Ionosphere; d$V1 <- as.numeric(as.character(d$V1)); d$V2 <- NULL; list(Class ~ ., d) },
  "mlbench::Sonar: Class ~ ." = function() {
    e <- new.env(); utils::data("Sonar", package = "mlbench", envir = e); list(Class ~ ., e$Sonar) }
)
# the search alone (no fits, no programs), then the default call: its count,
# the proven lower bound, the exact search's status and what found the count
cat(sprintf("%-52s %5s %3s %6s %6s %5s %-11s %6s %6s %-15s %s\n", "data set", "n", "p", "search",
            "count", "lower", "exact", "s srch", "s all", "verdict", "found by"))
for (name in names(sets)) {
  d <- tryCatch(sets[[name]](), error = function(e) NULL)
  if (is.null(d)) { cat(sprintf("%-52s not available\n", name)); next }
  t_search <- system.time(s <- quorv(d[[1]], data = d[[2]], refine = FALSE,
                                     certificate = FALSE))[["elapsed"]]
  t_all <- system.time(r <- quorv(d[[1]], data = d[[2]]))[["elapsed"]]
  cat(sprintf("%-52s %5d %3d %6d %6d %5s %-11s %6.2f %6.2f %-15s %s\n", name, r$n,
              length(r$kept), s$count, r$count, format(r$lower), r$exact$status, t_search,
              t_all, r$verdict$verdict, r$found_by))
}
