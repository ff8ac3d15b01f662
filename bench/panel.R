# The refinement on real binary-response data sets that ship with R or with
# Debian's R packages: the search's count, the refined count, the verdict of
# the linear program, and the time each took. Run from the project root:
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
cat(sprintf("%-52s %4s %4s %7s %8s %8s %-14s %s\n", "data set", "n", "p", "search", "refined",
            "seconds", "LP verdict", "found by"))
for (name in names(sets)) {
  d <- tryCatch(sets[[name]](), error = function(e) NULL)
  if (is.null(d)) { cat(sprintf("%-52s not available\n", name)); next }
  t_search <- system.time(s <- quorv(d[[1]], data = d[[2]], ndir = 2000, refine = FALSE,
                                     certificate = FALSE))[["elapsed"]]
  t_all <- system.time(r <- quorv(d[[1]], data = d[[2]], ndir = 2000))[["elapsed"]]
  cat(sprintf("%-52s %4d %4d %7d %8d %4.2f/%4.2f %-14s %s\n", name, r$n, length(r$kept),
              s$count, r$count, t_search, t_all, r$separation$verdict, r$found_by))
}
