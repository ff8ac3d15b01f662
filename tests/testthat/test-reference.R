# Every output bit of a fixed battery of calls against the stored reference
# (tests/reference/battery.txt, regenerated on purpose only by
# `Rscript tools/fingerprint.R --update`).

reference_dir <- function() {
  for (d in c("../reference", "../../tests/reference"))
    if (file.exists(file.path(d, "battery.txt"))) return(d)
  NULL
}

# "tag name v1 v2 ..." lines: the differing lines, each with its first
# differing element.
describe_differences <- function(got, want, show = 10L) {
  key <- function(l) sub("^(\\S+ \\S+).*$", "\\1", l)
  kg <- key(got); kw <- key(want)
  out <- character()
  for (k in setdiff(kw, kg)) out <- c(out, sprintf("missing output: %s", k))
  for (k in setdiff(kg, kw)) out <- c(out, sprintf("new output: %s", k))
  if (anyDuplicated(kw) || anyDuplicated(kg)) {  # outputs that cannot be told apart by name
    k <- which(got[seq_len(min(length(got), length(want)))] != want[seq_len(min(length(got), length(want)))])
    return(paste(sprintf("line %d: %s", k, kg[k]), collapse = "\n"))
  }
  for (k in intersect(kw, kg)) {
    a <- strsplit(want[match(k, kw)], " ")[[1]][-(1:2)]
    b <- strsplit(got[match(k, kg)], " ")[[1]][-(1:2)]
    if (identical(a, b)) next
    i <- which(a[seq_len(min(length(a), length(b)))] != b[seq_len(min(length(a), length(b)))])[1]
    out <- c(out, if (is.na(i)) sprintf("%s: %d entries, reference %d", k, length(b), length(a))
                  else sprintf("%s[%d]: reference %s, now %s", k, i, a[i], b[i]))
  }
  if (length(out) > show) out <- c(head(out, show), sprintf("... and %d more", length(out) - show))
  paste(out, collapse = "\n")
}

test_that("every output of the fixed battery keeps its bits", {
  dir <- reference_dir()
  skip_if(is.null(dir), "the stored reference is not reachable from here")
  source(file.path(dir, "battery.R"), local = TRUE)
  want <- readLines(file.path(dir, "battery.txt"))
  got <- battery_lines()
  same <- identical(got, want)
  expect(same, paste0("outputs differ from the stored reference:\n",
                      if (!same) describe_differences(got, want)))
})

test_that("a changed bit is reported with its output and element", {
  want <- c("quorv1 DIR 0x1p+0 0x1.8p+1", "quorv1 NBEST 3", "eigen2 w 0x1p+0")
  got <- c("quorv1 DIR 0x1p+0 0x1.8000000000001p+1", "quorv1 NBEST 3", "vert2 AMAT 0x0p+0")
  d <- describe_differences(got, want)
  expect_match(d, "quorv1 DIR[2]: reference 0x1.8p+1, now 0x1.8000000000001p+1", fixed = TRUE)
  expect_match(d, "missing output: eigen2 w", fixed = TRUE)
  expect_match(d, "new output: vert2 AMAT", fixed = TRUE)
  expect_false(grepl("NBEST", d))
})
