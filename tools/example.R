# The main job on a data set that ships with R: are automatic and manual cars
# (mtcars$am) linearly separable by weight and horsepower, or by weight and
# quarter-mile time?
suppressPackageStartupMessages(library(quorvane))

cat("== Transmission (am) against weight and horsepower ==\n")
r <- quorv(am ~ wt + hp, data = mtcars)
print(r)
cat("On the wrong side:", paste(rownames(mtcars)[r$wrong_side], collapse = ", "), "\n\n")

cat("== Transmission (am) against weight and quarter-mile time ==\n")
print(quorv(am ~ wt + qsec, data = mtcars))

out <- Sys.getenv("QUORVANE_PLOT")
if (nzchar(out)) {
  grDevices::png(out, width = 640, height = 420)
  plot(r, main = "mtcars: am ~ wt + hp")
  grDevices::dev.off()
  cat("\nplot written to", out, "\n")
}
