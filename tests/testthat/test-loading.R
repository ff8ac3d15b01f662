test_that("library(quorvane) finds the routines by name", {
  r <- .Fortran("sortm", PROJ = c(3, 1, 2), IRESP = 1:3, IWT = 4:6, IDX = 7:9, N = 3L, NU = 3L,
                ISTKLO = integer(3), ISTKHI = integer(3), PACKAGE = "quorvane")
  expect_identical(r$PROJ, c(1, 2, 3))
  expect_identical(r$IDX, c(8L, 9L, 7L))
})

test_that("a bare dyn.load of the built library reaches the routines by their symbols", {
  so <- system.file("libs", paste0("quorvane", .Platform$dynlib.ext), package = "quorvane")
  expect_true(file.exists(so))
  script <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf('dyn.load("%s")', so),
    'a <- .Fortran("sortm", c(3, 1, 2), 1:3, 4:6, 7:9, 3L, 3L, integer(3), integer(3))',
    'b <- .C("sortm_", c(3, 1, 2), 1:3, 4:6, 7:9, 3L, 3L, integer(3), integer(3))',
    'p <- .C("quorvane_pythag", 3, 4, r = 0)$r',
    'cat(a[[1]], a[[4]], b[[4]], sprintf("%a", p), is.loaded("quorv_"), "\\n")'), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = TRUE)
  expect_identical(out, "1 2 3 8 9 7 8 9 7 0x1.4000000000001p+2 TRUE ")
})

test_that("the library exports exactly its 17 routines and its R entry point", {
  nm <- Sys.which("nm")
  skip_if(!nzchar(nm) || .Platform$OS.type != "unix", "nm is not available")
  so <- system.file("libs", paste0("quorvane", .Platform$dynlib.ext), package = "quorvane")
  lines <- system2(nm, c("-D", "--defined-only", so), stdout = TRUE)
  symbols <- sub(".* ", "", lines[grepl(" T ", lines)])
  routines <- c("quorv", "count", "stand", "findq", "rdepth", "dep", "randm", "sortm", "sort",
                "aggreg", "nsep", "eigen", "tred2", "tql2", "pythag", "reduce", "vert")
  expect_setequal(symbols, c(paste0(routines, "_"), "R_init_quorvane"))
})

test_that("registered routines refuse arguments of the wrong type", {
  expect_error(.Fortran("sort", PROJ = 3:1, IDX = 1:3, N = 3L, NU = 3L, ISTKLO = integer(3),
                        ISTKHI = integer(3), PACKAGE = "quorvane"), "type")
  expect_error(.Fortran("sort", PROJ = c(3, 2, 1), IDX = 1:3, N = 3, NU = 3L, ISTKLO = integer(3),
                        ISTKHI = integer(3), PACKAGE = "quorvane"), "type")
})
