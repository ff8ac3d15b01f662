# quorvane_routine(): each routine called with arrays of exactly their least
# extents (the sanitizer build of CI watches every access), and every array
# one element short refused before the routine runs.

scalars <- list(N = 7L, NU = 5L, NP = 2L, NP1 = 3L, NPCUR = 2L, NDIR = 12L, EPS = 1e-6,
                nm = 4L, n = 3L, k = 2L, NORD = 3L, LDA = 4L, NGROUP = 4L, NPOLD = 3L,
                ISTAT = 0L, ISEED = 7L, a = 3, b = 4, NMIN = 0L, NBEST = 0L, NSIN = 0L,
                ierr = 0L, U = 0)

storage_as <- function(v, type) {
  storage.mode(v) <- if (type == "i") "integer" else "double"
  v
}

least_call <- function(routine) {
  contract <- quorvane:::routine_arguments()[[routine]]
  env <- scalars
  env$k <- max(env$NP, 1)
  env$s <- max(1, floor(log2(max(env$NU, 1))))
  set.seed(1)
  lapply(stats::setNames(names(contract), names(contract)), function(nm) {
    if (identical(contract[[nm]]$extent, 1)) return(scalars[[nm]])
    len <- eval(contract[[nm]]$extent, env, asNamespace("quorvane"))
    if (contract[[nm]]$type == "d") runif(len) + (nm %in% c("AMAT", "EVEC", "a", "z")) * 2
    else if (nm %in% c("ISIGN")) rep(c(-1L, 1L), length.out = len)
    else rep(1L, len)
  })
}

test_that("every routine keeps within its least extents and leaves its inputs alone", {
  # R's guards around each array catch a write past its end in any build
  old <- options(CBoundsCheck = TRUE)
  on.exit(options(old))
  for (routine in names(quorvane:::routine_arguments())) {
    contract <- quorvane:::routine_arguments()[[routine]]
    args <- least_call(routine)
    out <- do.call(quorvane_routine, c(list(routine), args))
    inputs <- names(contract)[vapply(contract, `[[`, "", "direction") == "in"]
    if (is.list(out))
      for (nm in intersect(inputs, names(out)))
        expect_identical(out[[nm]], storage_as(args[[nm]], contract[[nm]]$type),
                         info = paste(routine, nm))
    else expect_type(out, "double")
  }
})

test_that("the guards see a routine write past an array's end", {
  old <- options(CBoundsCheck = TRUE)
  on.exit(options(old))
  # vert_ writes NORD - 1 pivots: one element fewer is an over-run
  expect_error(.Fortran("vert", AMAT = diag(3) * 2, LDA = 3L, NORD = 3L, IPIV = integer(1),
                        ISTAT = 0L, PACKAGE = "quorvane"), "over-run")
})

test_that("the README lists every routine's arguments as the library declares them", {
  readme <- file.path("..", "..", "README.md")
  skip_if_not(file.exists(readme), "no README beside the tests (an installed package's check)")
  lines <- grep("^- `[a-z0-9]+_`: ", readLines(readme), value = TRUE)
  listed <- stats::setNames(lapply(sub("^- `[a-z0-9]+_`: ", "", lines), function(l) {
    parts <- strsplit(gsub("\\[[^]]*\\]", "", l), ", ", fixed = TRUE)[[1L]]
    stats::setNames(sub("^.* ", "", parts), sub(" .*$", "", parts))
  }), sub("^- `([a-z0-9]+)_`.*$", "\\1", lines))
  declared <- lapply(quorvane:::routine_arguments(), function(r) vapply(r, `[[`, "", "type"))
  expect_identical(listed[names(declared)], declared)
})

test_that("an array one element short is refused, naming it", {
  for (routine in names(quorvane:::routine_arguments())) {
    args <- least_call(routine)
    contract <- quorvane:::routine_arguments()[[routine]]
    arrays <- names(contract)[!vapply(contract, function(a) identical(a$extent, 1), TRUE)]
    for (nm in arrays[lengths(args[arrays]) > 0]) {
      short <- args
      short[[nm]] <- short[[nm]][-1L]
      expect_error(do.call(quorvane_routine, c(list(routine), short)),
                   paste0("`", nm, "` of ", routine, "_ has"), fixed = TRUE, info = routine)
    }
  }
})

test_that("the safe call gives the bits of a bare .Fortran call", {
  set.seed(4)
  x <- matrix(round(rnorm(24), 1), 8)
  args <- list(X = x, N = 8L, NP1 = 3L, XU = matrix(0, 8, 3), MULT = integer(8), NU = 0L,
               IDX = integer(8))
  safe <- do.call(quorvane_routine, c("count", args))
  bare <- .Fortran("count", X = x, XU = matrix(0, 8, 3), MULT = integer(8), N = 8L, NP1 = 3L,
                   NU = 0L, IDX = integer(8), PACKAGE = "quorvane")
  expect_identical(safe$XU, bare$XU)
  expect_identical(safe$MULT, bare$MULT)
  expect_identical(quorvane_routine("pythag", a = 3, b = 4),
                   .C("quorvane_pythag", 3, 4, result = 0, PACKAGE = "quorvane")$result)
  expect_identical(quorvane_routine("findq", values = c(5, 1, 4), n = 3L, k = 2L)$result, 4)
})

test_that("names, types and leading dimensions are checked", {
  expect_error(quorvane_routine("nope"), "must name one of the routines")
  expect_error(quorvane_routine("randm", ISEED = 1L), "randm_ needs U")
  expect_error(quorvane_routine("randm", ISEED = 1L, U = 0, V = 1), "has no argument V")
  expect_error(quorvane_routine("randm", ISEED = 1.5, U = 0), "32-bit whole numbers")
  expect_error(quorvane_routine("randm", ISEED = "a", U = 0), "must be numeric")
  # a leading dimension below the order cannot pass as a smaller matrix
  expect_error(quorvane_routine("vert", AMAT = diag(3), LDA = 3L, NORD = 4L, IPIV = integer(3),
                                ISTAT = 0L), "vert_ needs NORD <= LDA (NORD = 4, LDA = 3)",
               fixed = TRUE)
  # a leading dimension below the rows is outside every contract
  args <- least_call("dep")
  args$N <- 3L
  expect_error(do.call(quorvane_routine, c("dep", args)), "dep_ needs NU <= N (NU = 5, N = 3)",
               fixed = TRUE)
})
