# Prints one line per output of a fixed battery of calls: the bits of every
# double (hex) and every integer. Two builds that print the same lines give
# the same results. Usage: Rscript tools/fingerprint.R > file
suppressPackageStartupMessages(library(quorvane))
set.seed(20261222)
f <- function(.routine, ...) .Fortran(.routine, ..., NAOK = TRUE, PACKAGE = "quorvane")
show <- function(tag, r) {
  for (nm in names(r)) {
    v <- r[[nm]]
    txt <- if (is.double(v)) sprintf("%a", v) else as.character(v)
    cat(tag, nm, paste(txt, collapse = " "), "\n")
  }
}
work <- function(n, k) list(JSAMP = integer(k), WORK = double(k), PROJ = double(n),
  EVEC = double(k * k), EVAL = double(k), XMEAN = double(k), COV = double(k * k))
for (case in 1:12) {
  n <- sample(c(15, 40, 120), 1); p <- sample(1:6, 1)
  x <- matrix(round(rnorm(n * p), sample(c(1, 8), 1)), n)
  if (case %% 3 == 0) x[, p] <- x[, 1] - x[, min(2, p)] / 3        # rows in a hyperplane
  x <- rbind(x, x[seq_len(n %/% 4), , drop = FALSE])                # duplicates
  y <- drop(x %*% rnorm(p)) + rnorm(nrow(x))
  n <- nrow(x); k <- p; w <- work(n, k)
  r <- utils::capture.output(res <- f("quorv", X = cbind(x, y), N = n, NP = p, NP1 = p + 1L,
    NDIR = 150L, MULT = integer(n), ISIGN = integer(n), ISIGNC = integer(n), JSAMP = w$JSAMP,
    THETA = c(rnorm(p), 0), WORK = w$WORK, PROJ = w$PROJ, EVEC = w$EVEC, EVAL = w$EVAL,
    XMEAN = w$XMEAN, COV = w$COV, XLOC = double(k), XSCALE = double(k), XU = double(n * (p + 1)),
    DIR = double(k), NSIN = 0L, NBEST = 0L, ISTKLO = integer(n), ISTKHI = integer(n),
    TVAL = double(n), IRESP = integer(n), IWT = integer(n), NPOSG = integer(n),
    NTOTG = integer(n), IDX = integer(n), NCUM0 = integer(n), NCUM1 = integer(n)))
  show(paste0("quorv", case), res[-1])
}
for (n in c(1, 2, 5, 12)) {
  a <- crossprod(matrix(rnorm(n * n), n))
  show(paste0("eigen", n), f("eigen", nm = as.integer(n), n = as.integer(n), a = a, w = double(n),
                             z = double(n * n), fv1 = double(n), ierr = 0L))
  show(paste0("vert", n), f("vert", AMAT = matrix(rnorm(n * n), n), LDA = as.integer(n),
                            NORD = as.integer(n), IPIV = integer(n), ISTAT = 0L))
}
