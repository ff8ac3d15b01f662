# Argument checks of quorv(): each stops with a message that names the
# argument, before any native code runs.

# The package's errors are conditions of class "quorvane_error", with a
# subclass for the kind ("quorvane_argument_error": a refused argument), so
# that callers can catch them by class.
quorvane_error <- function(message, class = NULL)
  structure(class = c(class, "quorvane_error", "error", "condition"),
            list(message = message, call = NULL))

stop_arg <- function(...) stop(quorvane_error(paste0(...), "quorvane_argument_error"))

# Evaluates a call of native code, its R errors (no memory, every worker of
# a cluster failed) raised again as the package's own.
native <- function(expr)
  withCallingHandlers(expr, error = function(e)
    if (!inherits(e, "quorvane_error")) stop(quorvane_error(conditionMessage(e))))

# An argument's name in backticks; a phrase ("the response of the formula")
# as it is.
quote_arg <- function(arg) if (grepl("^[A-Za-z.][A-Za-z0-9._]*$", arg)) paste0("`", arg, "`") else arg

# A numeric matrix from a matrix, vector or data frame of numeric columns;
# values are checked later (missing values first go to na.action).
check_predictor_type <- function(x, arg = "x") {
  if (is.data.frame(x)) {
    bad <- !vapply(x, function(col) is.numeric(col) && !is.complex(col), TRUE)
    if (any(bad))
      stop_arg(quote_arg(arg), " must have numeric columns only; not numeric: ",
               paste(names(x)[bad], collapse = ", "),
               ". Use the formula interface to expand factors.")
    x <- as.matrix(x)
  }
  if (is.null(dim(x)) && is.numeric(x)) x <- matrix(x, ncol = 1L)
  if (!is.matrix(x) || !is.numeric(x) || is.complex(x))
    stop_arg(quote_arg(arg), " must be a numeric matrix or data frame, not ",
             class(x)[1L], if (is.matrix(x)) paste0(" of type ", typeof(x)))
  if (nrow(x) < 1L) stop_arg("no rows in ", quote_arg(arg), "; at least one observation is needed.")
  if (ncol(x) < 1L) stop_arg("no columns in ", quote_arg(arg), "; at least one predictor is needed.")
  x
}

check_predictors <- function(x, arg = "x") {
  x <- check_predictor_type(x, arg)
  if (ncol(x) > 46340L)
    stop_arg(quote_arg(arg), " has ", ncol(x), " columns: the p x p work arrays would hold ",
             "more than 2^31 numbers, 16 GB each (at most 46340 columns).")
  if (nrow(x) > .Machine$integer.max %/% 10L)
    stop_arg(quote_arg(arg), " has ", nrow(x), " rows: the routines count observations in ",
             "32-bit integers (at most ", .Machine$integer.max %/% 10L, " rows).")
  if (!is.finite(min(x)) || !is.finite(max(x))) {  # NaN or infinite when any value is
    bad <- !is.finite(x)
    where <- which(bad, arr.ind = TRUE)[1L, ]
    stop_arg(quote_arg(arg), " must be finite: it has ", sum(bad), " NA, NaN or infinite ",
             "value(s), the first in row ", where[1L], ", column ", where[2L], ".")
  }
  if (!is.double(x)) storage.mode(x) <- "double"
  x
}

# The columns' labels: their names, made unique where they clash (as
# make.unique does: a, a.1), or x1, x2, ...; every field of the result is
# matched to its column through these.
predictor_names <- function(x) {
  nm <- colnames(x)
  if (is.null(nm)) return(paste0("x", seq_len(ncol(x))))
  nm[is.na(nm) | !nzchar(nm)] <- paste0("x", which(is.na(nm) | !nzchar(nm)))
  make.unique(nm)
}

check_response <- function(y, n, arg = "y") {
  if (is.data.frame(y) && ncol(y) == 1L) y <- y[[1L]]
  if (!is.numeric(y) || is.complex(y) || !is.null(dim(y)) && NCOL(y) != 1L)
    stop_arg(quote_arg(arg), " must be a numeric vector.")
  if (length(y) != n)
    stop_arg(quote_arg(arg), " has ", length(y), " values but there are ", n, " observations.")
  if (any(!is.finite(y)))
    stop_arg(quote_arg(arg), " must be finite: it has ", sum(!is.finite(y)),
             " NA, NaN or infinite value(s).")
  as.double(y)
}

# A two-class response as 0/1, with the names of the two classes.
check_binary <- function(y, n, arg = "y") {
  if (is.data.frame(y) && ncol(y) == 1L) y <- y[[1L]]
  if (length(y) != n)
    stop_arg(quote_arg(arg), " has ", length(y), " values but there are ", n, " observations.")
  if (anyNA(y)) stop_arg(quote_arg(arg), " has ", sum(is.na(y)), " missing value(s).")
  if (is.logical(y)) {
    labels <- c("FALSE", "TRUE"); y01 <- as.integer(y)
  } else if (is.factor(y) || is.character(y)) {
    lv <- if (is.factor(y)) levels(droplevels(y)) else sort(unique(y))
    if (length(lv) != 2L)
      stop_arg(quote_arg(arg), " must have exactly two classes; it has ", length(lv),
               if (length(lv)) paste0(": ", paste(utils::head(lv, 5), collapse = ", ")), ".")
    labels <- lv; y01 <- as.integer(as.character(y) == lv[2L])
  } else if (is.numeric(y) && !is.complex(y)) {
    if (any(!is.finite(y))) stop_arg(quote_arg(arg), " must be finite.")
    if (!all(y == 0 | y == 1))   # not %in%: a hash of every value
      stop_arg(quote_arg(arg), " must be 0/1, logical or a two-level factor when `theta` is not ",
               "given; give `theta` to classify a numeric response by its residuals.")
    labels <- c("0", "1"); y01 <- as.integer(y)
  } else {
    stop_arg(quote_arg(arg), " must be 0/1, logical or a two-level factor.")
  }
  if (!(any(y01 == 0L) && any(y01 == 1L)))
    stop_arg(quote_arg(arg), " must have exactly two classes; all observations are in class ",
             labels[y01[1L] + 1L], ".")
  list(y = as.double(y01), labels = labels)
}

check_theta <- function(theta, p, arg = "theta") {
  what <- paste0(" must be a numeric vector of length ", p + 1L, " (", p, " slope",
                 if (p != 1L) "s", ", then the intercept)")
  if (!is.numeric(theta) || is.complex(theta) || !is.null(dim(theta)) && length(dim(theta)) > 1L &&
      min(dim(theta)) > 1L)
    stop_arg(quote_arg(arg), what, ", not ", if (is.list(theta)) "a list" else
             paste0("of type ", typeof(theta)), ".")
  if (length(theta) != p + 1L)
    stop_arg(quote_arg(arg), what, ", not of length ", length(theta), ".")
  if (any(!is.finite(theta))) stop_arg(quote_arg(arg), " must be finite.")
  as.double(theta)
}

check_ndir <- function(ndir, arg = "ndir") {
  ok <- is.numeric(ndir) && length(ndir) == 1L && !is.na(ndir) && ndir == round(ndir) &&
    ndir >= 1 && ndir <= .Machine$integer.max
  if (!ok)
    stop_arg(quote_arg(arg), " must be one whole number between 1 and ", .Machine$integer.max, ".")
  as.integer(ndir)
}

check_threads <- function(threads, arg = "threads") {
  ok <- is.numeric(threads) && length(threads) == 1L && !is.na(threads) &&
    threads == round(threads) && threads >= 1 && threads <= 1024
  if (!ok) stop_arg(quote_arg(arg), " must be one whole number between 1 and 1024.")
  as.integer(threads)
}

check_time_limit <- function(value, arg = "time_limit") {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || value < 0)
    stop_arg(quote_arg(arg), " must be one number of seconds, 0 or more (0: no exact search).")
  as.double(value)
}

check_effort <- function(value, arg = "effort") {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || value <= 0 || value > 1e4)
    stop_arg(quote_arg(arg), " must be one positive number, at most 10000 (1: the default work).")
  as.double(value)
}

check_flag <- function(value, arg) {
  if (!is.logical(value) || length(value) != 1L || is.na(value))
    stop_arg(quote_arg(arg), " must be TRUE or FALSE.")
  value
}

check_directions <- function(directions, p, arg = "directions") {
  if (is.null(directions)) return(NULL)
  if (is.numeric(directions) && is.null(dim(directions)))
    directions <- matrix(directions, ncol = 1L)
  if (!is.matrix(directions) || !is.numeric(directions) || nrow(directions) != p)
    stop_arg(quote_arg(arg), " must be a numeric matrix with one row per predictor column (", p,
             ") and one column per direction.")
  if (any(!is.finite(directions))) stop_arg(quote_arg(arg), " must be finite.")
  storage.mode(directions) <- "double"
  directions
}

# An interrupt that native code saw (and left to R), raised as R's own.
interrupted <- function()
  stop(structure(class = c("interrupt", "condition"),
                 list(message = "quorv() was interrupted", call = NULL)))

# The call's settings (quorv_settings()) checked, for p predictor columns:
# certificate = "verdict" asks for the verdict alone, without search or
# bounds (and so without refinement).
check_settings <- function(settings, p) {
  settings$ndir <- check_ndir(settings$ndir, "ndir")
  settings$threads <- check_threads(settings$threads)
  settings$directions <- check_directions(settings$directions, p)
  settings$refine <- check_flag(settings$refine, "refine")
  settings$verdict_only <- identical(settings$certificate, "verdict")
  settings$certificate <- settings$verdict_only || check_flag(settings$certificate, "certificate")
  if (settings$verdict_only) settings$refine <- FALSE
  settings$time_limit <- check_time_limit(settings$time_limit)
  settings$effort <- check_effort(settings$effort)
  settings$cluster <- check_cluster(settings$cluster)
  settings
}
