# Prints the lines of the fixed battery (tests/reference/battery.R): the bits
# of every output of every routine. Two builds that print the same lines give
# the same results.
#   Rscript tools/fingerprint.R > file      print them
#   Rscript tools/fingerprint.R --update    store them as the reference that
#                                           the test suite compares against
suppressPackageStartupMessages(library(quorvane))
args <- commandArgs(trailingOnly = FALSE)
script <- sub("^--file=", "", args[grep("^--file=", args)])
root <- normalizePath(file.path(dirname(script), ".."))
source(file.path(root, "tests", "reference", "battery.R"))
lines <- battery_lines()
if ("--update" %in% commandArgs(trailingOnly = TRUE)) {
  writeLines(lines, file.path(root, "tests", "reference", "battery.txt"))
  cat(length(lines), "reference lines written to tests/reference/battery.txt\n")
} else {
  writeLines(lines)
}
