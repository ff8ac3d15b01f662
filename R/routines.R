# Calling the 17 routines safely from R: every argument named, of its type,
# and every array at least as long as its least extent, checked before the
# routine runs. A bare .Fortran() or .C() call cannot check lengths; this
# can.

# Each routine's arguments in order, from the table in exports.h (read once
# from the library): a list by routine, each argument a list of its type
# ("d" double, "i" integer), direction and least extent, an expression in
# the routine's scalar arguments (k, s: see below; 1 for a scalar), with the
# routine's limits (what its contract takes for granted among the scalars:
# calls outside them are refused) as the attribute "limits".
routine_arguments <- local({
  table <- NULL
  function() {
    if (is.null(table)) table <<- lapply(.Call(C_quorvane_routine_table), function(r) {
      args <- Map(function(type, direction, extent)
        list(type = type, direction = direction, extent = str2lang(extent)),
        r$type, r$direction, r$extent)
      structure(stats::setNames(args, r$name),
                limits = strsplit(r$limits, "; ", fixed = TRUE)[[1L]],
                result = r$result)
    })
    table
  }
})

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
  contract <- routine_arguments()[[name]]
  if (is.null(contract))
    stop_arg("`.routine` must name one of the routines: ",
             paste(names(routine_arguments()), collapse = ", "), "; not \"", name, "\".")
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
  for (rule in attr(contract, "limits"))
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
  if (attr(contract, "result") == "void")
    return(do.call(.Fortran, c(list(getNativeSymbolInfo(name, "quorvane")), args, NAOK = TRUE)))
  # a routine that returns a double: through its .C wrapper, the result last
  out <- do.call(.C, c(list(getNativeSymbolInfo(paste0("quorvane_", name), "quorvane")), args,
                       result = 0, NAOK = TRUE))
  inout <- names(contract)[vapply(contract, `[[`, "", "direction") == "inout"]
  if (length(inout)) out[c(inout, "result")] else out$result
}
