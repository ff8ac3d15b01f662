# Calling the 17 routines safely from R: every argument named, of its type,
# and every array at least as long as its least extent, checked before the
# routine runs. A bare .Fortran() or .C() call cannot check lengths; this
# can.

# Each routine's arguments in order: "d" (double) or "i" (integer) and the
# least extent, an expression in the routine's scalar arguments (k, s: see
# below). A matrix n x m with leading dimension ld has extent (m - 1) ld + n.
routine_arguments <- local({
  per_row <- c("ISTKLO", "ISTKHI", "TVAL", "IRESP", "IWT", "NPOSG", "NTOTG", "IDX", "NCUM0",
               "NCUM1")
  rows <- function(e) stats::setNames(rep(list(e), length(per_row)), per_row)
  types_of <- function(names) ifelse(names %in% c("TVAL"), "d", "i")
  search_rows <- function(args) {
    c(args, lapply(rows(quote(N)), function(e) list(type = NA, extent = e)))
  }
  a <- function(type, extent = 1) list(type = type, extent = extent)
  full <- function(args) {
    for (nm in names(args)) if (is.na(args[[nm]]$type)) args[[nm]]$type <- types_of(nm)
    args
  }
  lapply(list(
    quorv = search_rows(list(
      X = a("d", quote(N * NP1)), N = a("i"), NP = a("i"), NP1 = a("i"), NDIR = a("i"),
      MULT = a("i", quote(N)), ISIGN = a("i", quote(N)), ISIGNC = a("i", quote(N)),
      JSAMP = a("i", quote(k)), THETA = a("d", quote(NP + 1)), WORK = a("d", quote(k)),
      PROJ = a("d", quote(N)), EVEC = a("d", quote(k * k)), EVAL = a("d", quote(k)),
      XMEAN = a("d", quote(k)), COV = a("d", quote(k * k)), XLOC = a("d", quote(k)),
      XSCALE = a("d", quote(k)), XU = a("d", quote(N * NP1)), DIR = a("d", quote(k)),
      NSIN = a("i"), NBEST = a("i"))),
    count = list(X = a("d", quote(N * NP1)), XU = a("d", quote(N * NP1)),
                 MULT = a("i", quote(N)), N = a("i"), NP1 = a("i"), NU = a("i"),
                 IDX = a("i", quote(N))),
    stand = list(N = a("i"), NU = a("i"), NP = a("i"), NP1 = a("i"),
                 XU = a("d", quote(matrix_extent(NU, NP, N))), PROJ = a("d", quote(NU)),
                 EPS = a("d"), XLOC = a("d", quote(NP)), XSCALE = a("d", quote(NP))),
    rdepth = search_rows(list(
      N = a("i"), NU = a("i"), NP = a("i"), NP1 = a("i"), NPCUR = a("i"), NDIR = a("i"),
      XU = a("d", quote(matrix_extent(NU, NPCUR, N))), MULT = a("i", quote(N)),
      WORK = a("d", quote(k)), ISIGN = a("i", quote(N)), ISIGNC = a("i", quote(N)),
      PROJ = a("d", quote(N)), JSAMP = a("i", quote(k)), EPS = a("d"),
      EVEC = a("d", quote(k * k)), EVAL = a("d", quote(k)), COV = a("d", quote(k * k)),
      XMEAN = a("d", quote(k)), NBEST = a("i"), NSIN = a("i"), XSCALE = a("d", quote(k)),
      DIR = a("d", quote(k)))),
    dep = search_rows(list(
      N = a("i"), NU = a("i"), NP = a("i"), NP1 = a("i"), NDIR = a("i"),
      XU = a("d", quote(matrix_extent(NU, NP, N))), MULT = a("i", quote(N)),
      JSAMP = a("i", quote(k)), WORK = a("d", quote(k)), ISIGN = a("i", quote(N)),
      ISIGNC = a("i", quote(N)), PROJ = a("d", quote(N)), EVEC = a("d", quote(k * k)),
      EVAL = a("d", quote(k)), COV = a("d", quote(k * k)), XMEAN = a("d", quote(k)),
      EPS = a("d"), NBEST = a("i"), NSIN = a("i"), XSCALE = a("d", quote(k)),
      DIR = a("d", quote(k)))),
    randm = list(ISEED = a("i"), U = a("d")),
    sortm = list(PROJ = a("d", quote(NU)), IRESP = a("i", quote(NU)), IWT = a("i", quote(NU)),
                 IDX = a("i", quote(NU)), N = a("i"), NU = a("i"), ISTKLO = a("i", quote(s)),
                 ISTKHI = a("i", quote(s))),
    sort = list(PROJ = a("d", quote(NU)), IDX = a("i", quote(NU)), N = a("i"), NU = a("i"),
                ISTKLO = a("i", quote(s)), ISTKHI = a("i", quote(s))),
    aggreg = list(PROJ = a("d", quote(NU)), IRESP = a("i", quote(NU)), IWT = a("i", quote(NU)),
                  N = a("i"), NU = a("i"), TVAL = a("d", quote(NU)), NPOSG = a("i", quote(NU)),
                  NTOTG = a("i", quote(NU)), NGROUP = a("i")),
    nsep = list(N = a("i"), NPOSG = a("i", quote(NGROUP)), NTOTG = a("i", quote(NGROUP)),
                NGROUP = a("i"), NMIN = a("i"), NCUM0 = a("i", quote(NGROUP)),
                NCUM1 = a("i", quote(NGROUP))),
    eigen = list(nm = a("i"), n = a("i"), a = a("d", quote(square_extent(n, nm))),
                 w = a("d", quote(if (n <= nm) n else 0)),
                 z = a("d", quote(square_extent(n, nm))),
                 fv1 = a("d", quote(if (n <= nm) n else 0)), ierr = a("i")),
    tred2 = list(nm = a("i"), n = a("i"), a = a("d", quote(matrix_extent(n, n, nm))),
                 d = a("d", quote(n)), e = a("d", quote(n)),
                 z = a("d", quote(matrix_extent(n, n, nm)))),
    tql2 = list(nm = a("i"), n = a("i"), d = a("d", quote(n)), e = a("d", quote(n)),
                z = a("d", quote(matrix_extent(n, n, nm))), ierr = a("i")),
    reduce = list(N = a("i"), NU = a("i"), NP = a("i"), NPOLD = a("i"),
                  XU = a("d", quote(if (NPOLD == NP + 1) matrix_extent(NU, NPOLD, N) else 0)),
                  WORK = a("d", quote(NP)), EVEC = a("d", quote(NPOLD * NPOLD)),
                  JSAMP = a("i", quote(NPOLD - 1)), ISTAT = a("i")),
    vert = list(AMAT = a("d", quote(matrix_extent(NORD, NORD, LDA))), LDA = a("i"), NORD = a("i"),
                IPIV = a("i", quote(NORD - 1)), ISTAT = a("i")),
    pythag = list(a = a("d"), b = a("d")),
    findq = list(values = a("d", quote(n)), n = a("i"), k = a("i"))
  ), full)
})

# What the contracts take for granted among the scalars (a leading dimension
# holds the rows): calls outside them are refused.
routine_limits <- list(
  stand = c("NU <= N"), rdepth = c("NU <= N", "NPCUR <= NP"), dep = c("NU <= N"),
  reduce = c("NU <= N"), tred2 = c("n <= nm"), tql2 = c("n <= nm"), vert = c("NORD <= LDA"))

# (m - 1) ld + n: an n x m matrix stored with leading dimension ld (the
# larger of ld and n, so that a leading dimension too small cannot pass).
matrix_extent <- function(n, m, ld) if (n < 1 || m < 1) 0 else (m - 1) * max(ld, n) + n
# eigen_ reads and writes nothing when n > nm
square_extent <- function(n, ld) if (n > ld) 0 else matrix_extent(n, n, ld)

# (`.routine`, not `name`: an argument n of a routine must not match it.)
quorvane_routine <- function(.routine, ...) {
  if (!is.character(.routine) || length(.routine) != 1L)
    stop_arg("`.routine` must be one routine name, such as \"sortm\".")
  name <- sub("_$", "", .routine)
  contract <- routine_arguments[[name]]
  if (is.null(contract))
    stop_arg("`.routine` must name one of the routines: ",
             paste(names(routine_arguments), collapse = ", "), "; not \"", name, "\".")
  args <- list(...)
  given <- names(args) %||% rep("", length(args))
  if (any(!nzchar(given))) stop_arg("every argument of ", name, "_ must be named.")
  unknown <- setdiff(given, names(contract))
  if (length(unknown))
    stop_arg(name, "_ has no argument ", paste(unknown, collapse = ", "), "; its arguments: ",
             paste(names(contract), collapse = ", "), ".")
  missing_args <- setdiff(names(contract), given)
  if (length(missing_args))
    stop_arg(name, "_ needs ", paste(missing_args, collapse = ", "), ".")
  args <- args[names(contract)]
  for (nm in names(contract)) {
    v <- args[[nm]]
    if (!(is.numeric(v) || is.logical(v)) || is.complex(v))
      stop_arg("`", nm, "` of ", name, "_ must be numeric.")
    if (contract[[nm]]$type == "i") {
      if (any(!is.na(v) & (abs(v) > .Machine$integer.max | v != round(v))))
        stop_arg("`", nm, "` of ", name, "_ must hold 32-bit whole numbers.")
      storage.mode(v) <- "integer"
    } else storage.mode(v) <- "double"
    args[[nm]] <- v
  }
  # the scalars, then the extents they give
  scalars <- names(contract)[vapply(contract, function(a) identical(a$extent, 1), TRUE)]
  for (nm in scalars) {
    if (length(args[[nm]]) < 1L) stop_arg("`", nm, "` of ", name, "_ is empty.")
    if (contract[[nm]]$type == "i" && is.na(args[[nm]][1L]))
      stop_arg("`", nm, "` of ", name, "_ must not be NA.")
  }
  env <- lapply(args[scalars], `[`, 1L)
  size <- env$NU %||% env$N %||% env$n %||% 0
  for (rule in routine_limits[[name]])
    if (!isTRUE(eval(str2lang(rule), env)))
      stop_arg(name, "_ needs ", rule, " (", paste(all.vars(str2lang(rule)), "=",
                                                    env[all.vars(str2lang(rule))], collapse = ", "),
               ").")
  env$k <- max(env$NP %||% 1, 1)
  env$s <- max(1, floor(log2(max(size, 1))))
  for (nm in names(contract)) {
    need <- max(0, eval(contract[[nm]]$extent, env, environment(matrix_extent)))
    if (length(args[[nm]]) < need)
      stop_arg("`", nm, "` of ", name, "_ has ", length(args[[nm]]), " element(s); it needs ",
               format(need, scientific = FALSE), ".")
  }
  if (name == "pythag")
    return(.C(C_quorvane_pythag, args$a, args$b, result = 0, NAOK = TRUE)$result)
  if (name == "findq")
    return(.C(C_quorvane_findq, values = args$values, args$n, args$k, result = 0,
              NAOK = TRUE)[c("values", "result")])
  do.call(.Fortran, c(list(getNativeSymbolInfo(name, "quorvane")), args, NAOK = TRUE))
}
