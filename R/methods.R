# Printing, summaries and the plot of a "quorv" result.

class_names <- function(object) object$classes

# Prints text wrapped to the console's width, never breaking inside one of
# the phrases `keep` (quoted class names).
say <- function(text, keep = character()) {
  text <- text[nzchar(text)]
  for (one in text) {
    for (k in keep) one <- gsub(k, gsub(" ", "\037", k, fixed = TRUE), one, fixed = TRUE)
    cat(gsub("\037", " ", strwrap(one), fixed = TRUE), sep = "\n")
  }
}

plural <- function(k, word) paste0(amount(k), " ", word, if (k != 1) "s")

# A count as printed: whole numbers as they are; a weight that is not
# whole to 7 significant digits, rounded down where it is a lower bound
# (so that the print claims no more than was proven).
amount <- function(v, down = FALSE) {
  if (is.na(v) || v == round(v)) return(format(v, scientific = FALSE, big.mark = ""))
  if (!down) return(format(signif(v, 7L)))
  unit <- 10^(floor(log10(abs(v))) - 6)
  format(floor(v / unit) * unit, digits = 7L)
}

# Who found the best direction, in words.
found_by_text <- function(label) {
  if (identical(label, "search")) return("the random search")
  if (grepl("^directions\\[, ", label))
    return(paste("column", sub("^directions\\[, ([0-9]+)\\]$", "\\1", label), "of `directions`"))
  if (startsWith(label, "the ")) label else paste("the", label)
}

plane_text <- function(x) if (isFALSE(x$intercept)) "hyperplane through the origin" else "hyperplane"

columns_text <- function(cols) {
  if (length(cols) <= 6) paste(cols, collapse = ", ")
  else paste0(paste(cols[1:5], collapse = ", "), " and ", length(cols) - 5, " more")
}

# A share of the observations in percent, with digits - 3 decimals (one at
# the default digits, as print.glm's default is getOption("digits") - 3).
percent <- function(count, n, digits) sprintf("%.*f%%", max(0L, as.integer(digits) - 3L),
                                              100 * count / n)

# The print leads with the verdict: whether the MLE exists (and the kind of
# separation), the coefficients that diverge, the columns that alone
# separate, the count with what is proven of it, and one next step; the
# proofs are summary()'s.
print.quorv <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cls <- paste0("\"", class_names(x), "\"")
  if (isTRUE(x$verdict_only) && is.na(x$count)) {
    cat("Verdict for ", amount(x$n), " observations (certificate = \"verdict\": no count was sought)\n",
        sep = "")
    say(verdict_text(x), cls)
    say(certificate_text(x))
    return(invisible(x))
  }
  # a verdict not checked says why, first
  say(if (x$verdict$verdict == "not checked") certificate_text(x) else verdict_text(x), cls)
  say(diverging_text(x))
  say(separators_text(x))
  say(count_text(x, digits), cls)
  say(next_step_text(x))
  say(notes_text(x))
  say("summary() gives the proofs.")
  invisible(x)
}

# Under complete separation, the coefficients that diverge and how (the
# quasi-complete verdict names them itself): with their signs where every
# separating hyperplane gives them one, apart where both signs occur or
# the sign was not weighed.
diverging_text <- function(x) {
  d <- x$verdict$diverging
  if (x$verdict$verdict != "complete" || !isTRUE(x$binary) || is.null(d)) return("")
  d <- d[!is.na(d) & d != 0]
  if (!length(d)) return("")
  head <- if (length(d) == 1L) "Its coefficient diverges: " else "Its coefficients diverge: "
  signed <- function(k) paste0(names(d)[k], " (", ifelse(d[k] > 0, "+Inf", "-Inf"), ")")
  weighed <- x$verdict$sign_determined
  if (is.null(weighed))
    return(paste0(head, paste(signed(seq_along(d)), collapse = ", "), " ($verdict$diverging)."))
  weighed <- weighed[names(d)]
  fixed <- which(weighed %in% TRUE)
  either <- names(d)[weighed %in% FALSE]
  open <- names(d)[is.na(weighed)]
  parts <- c(if (length(fixed)) columns_text(signed(fixed)),
             if (length(either)) paste0("with either sign, as separating hyperplanes differ: ",
                                        columns_text(either)),
             if (length(open)) paste0("with signs not weighed against every separating ",
                                      "hyperplane: ", columns_text(open)))
  paste0(head, paste(parts, collapse = "; "), " ($verdict$diverging, $verdict$sign_determined).")
}

# The count, what is proven of it, and the hyperplane it leaves.
count_text <- function(x, digits) {
  share <- percent(x$count, x$n, digits)
  space <- columns_text(x$kept)
  if (!x$direction_found && isTRUE(x$too_few_rows))
    return(paste0("Separation count: ", amount(x$count), " of ", amount(x$n), " (the trivial bound n): the ",
                  "random search draws subsets of as many distinct rows as there are varying ",
                  "columns (", length(x$kept), "), and the data have only ", x$distinct_rows, "."))
  if (!x$direction_found)
    return(paste0("Separation count: ", amount(x$count), " of ", amount(x$n), " (the trivial bound n): every ",
                  "one of the ", x$subsets, " subsets drawn was degenerate."))
  if (x$count == 0L)
    return(paste0("Separation count: 0 of ", amount(x$n), ": a ", plane_text(x), " in the space of ",
                  space, " separates the classes ", paste(class_names_quoted(x), collapse = " and "),
                  " completely."))
  known <- if (identical(x$lower, x$count))
    paste0(", proven the least", if (isFALSE(x$lower_tight)) " within the tie tolerance", ":")
  else if (!is.null(x$lower) && !is.na(x$lower))
    paste0("; the least lies between ", amount(x$lower, down = TRUE), " and ", amount(x$count), ".")
  else ", an upper bound on the least."
  paste0("Separation count: ", amount(x$count), " of ", amount(x$n), " observations (", share, ")", known,
         if (identical(x$lower, x$count)) " removing" else " Removing",
         if (x$count == 1L) " it" else " them", " ($wrong_side) ",
         "leaves the classes completely separated by a ", plane_text(x), " in the space of ",
         space, ".")
}
class_names_quoted <- function(x) paste0("\"", class_names(x), "\"")

# One next step, for a binary response.
next_step_text <- function(x) {
  v <- x$verdict
  if (!isTRUE(x$binary) || is.na(x$count)) return("")
  cols <- v$separated_by$columns
  some <- length(cols) && length(cols) < length(x$kept)
  bias_reduced <- "a bias-reduced logistic regression (for example brglm2's method = \"brglmFit\")"
  switch(v$verdict,
    complete = ,
    "quasi-complete" = if (v$verdict == "complete" || isTRUE(v$exact))
      paste0("Next: ", if (some) paste0("drop or merge what separates (",
                                         paste(cols, collapse = ", "), "), or fit ")
             else "fit ", bias_reduced, ", whose estimates stay finite.")
      else paste0("Next: look at the observations near the hyperplane ($verdict$on_hyperplane) ",
                  "before trusting the maximum-likelihood fit."),
    overlap = if (!isFALSE(v$tight))
      paste0("Next: the maximum-likelihood fit is safe; the count says how many observations ",
             "stand between these data and separation."),
    "")
}

# What else the reader should know: observations at the origin, the time
# cap, dropped columns, capped draws, missing values.
notes_text <- function(x) {
  c(if (isTRUE(x$at_origin > 0))
      paste0(x$at_origin, " observation", if (x$at_origin != 1) "s have" else " has",
             " every predictor 0: every hyperplane through the origin passes through ",
             if (x$at_origin != 1) "them, so each" else "it, so it", " must go."),
    if (!is.null(x$weight_scale))
      paste0("The weights are not all whole numbers: the count is the weight of the ",
             "observations on the wrong side, of a total weight of ", amount(x$n), "."),
    if (isTRUE(x$time_limited))
      "Stopped by time_limit: the bound may differ on another machine or under another load.",
    if (length(x$dropped)) paste0("Dropped as constant: ", columns_text(x$dropped), "."),
    if (isTRUE(x$ndir_wide))
      paste0("ndir = ", x$ndir_requested, " was capped at ", x$subsets, " for wide data: each ",
             "direction decomposes a ", length(x$kept), " x ", length(x$kept), " matrix (about ",
             format(length(x$kept)^3, digits = 2), " steps); give ndir to ask for more."),
    if (isTRUE(x$ndir_capped) && !identical(x$dimension, 1L))
      paste0("ndir = ", x$ndir_requested, " was capped at ", x$subsets, ": the data have so ",
             "few distinct subsets of rows that more draws would all but surely repeat them."),
    if (length(x$na.action))
      paste0(plural(length(x$na.action), "row"), " with missing values ",
             if (inherits(x$na.action, "exclude")) "excluded" else "omitted", " ($na.action)."))
}

# How the count was found, for summary(): which direction, and what was
# tried besides it.
found_text <- function(x) {
  if (!x$direction_found || x$count == 0L) return("")
  tried <- if (isFALSE(x$intercept) && x$dimension <= 1L && x$reductions == 0L)
    "every hyperplane through the origin was counted"
  else if (identical(x$dimension, 1L) && x$reductions == 0L)
    "with one predictor every threshold along it was counted"
  else paste0("none of the ", x$subsets, " random direction", if (x$subsets != 1) "s",
              if (length(x$candidates)) " or the candidate directions", " tried needs fewer")
  paste0("Removing the ", amount(x$count), " observation", if (x$count != 1L) "s", " marked in ",
         "$wrong_side leaves the classes completely separated; ", tried, ".")
}

# The columns that alone separate the classes, when fewer than all do.
separators_text <- function(x) {
  s <- x$verdict$separated_by
  if (is.null(s) || length(s$columns) == length(x$kept)) return("")
  cols <- s$columns
  who <- if (length(cols) == 1L) paste(cols, "alone separates")
         else paste(paste(cols[-length(cols)], collapse = ", "), "and", cols[length(cols)],
                    "alone separate")
  paste0(who, " the classes ", if (x$verdict$verdict == "complete") "completely"
         else "quasi-completely", if (s$smallest && length(cols) > 1L)
           "; no smaller set of the columns does", " ($verdict$separated_by).")
}

# The verdict in a statistician's words, for a binary response; for residual
# signs, what it says of the hyperplanes.
verdict_text <- function(x) {
  v <- x$verdict
  mle <- isTRUE(x$binary)
  switch(v$verdict,
    complete = paste0(
      if (mle) paste("The maximum-likelihood estimate of a logistic or probit",
                     "regression does not exist: the classes are completely separated")
      else "The classes are completely separated",
      if (isTRUE(v$below_tolerance))
        paste0(", by a margin below the tie tolerance: ",
               if (identical(x$lower_by, "exact sweep"))
                 "a line turned through every row, with every sign exact in the data's own numbers, separates them"
               else paste0("a ", plane_text(x), " of the linear program has every observation ",
                           "strictly on its side, each side decided beyond a rigorous bound on ",
                           "the rounding in the data's own numbers"),
               ". The count treats observations within 1e-6 (of each column's spread) of a ",
               "hyperplane as on it"),
      "."),
    "quasi-complete" = if (!isTRUE(v$exact)) {
      on <- sum(x$weights[v$on_hyperplane])
      paste0("Within the tie tolerance the classes separate quasi-completely: ", on,
             " observation", if (on != 1) "s", " lie", if (on == 1) "s",
             " within 1e-6 (of each column's spread) of the separating hyperplane ",
             "($verdict$on_hyperplane). That is not a proof",
             if (mle) " that the maximum-likelihood estimate does not exist",
             ": the data as given may overlap by less than the tolerance, or separate by a ",
             "margin below it.")
    } else {
      on <- sum(x$weights[v$on_hyperplane])
      d <- v$diverging[!is.na(v$diverging) & v$diverging != 0]
      which <- paste0(names(d), " (", ifelse(d > 0, "+Inf", "-Inf"), ")")
      coefs <- if (length(d) == 1L)
        paste0("the coefficient of ", names(d), " diverges to ", if (d > 0) "+Inf" else "-Inf")
      else paste0("the coefficients of ", paste(which, collapse = ", "), " diverge")
      paste0(if (mle) "The maximum-likelihood estimate of a logistic or probit regression does not exist: ",
             "quasi-complete separation", if (mle) paste0("; ", coefs), ". ",
             on, " observation", if (on != 1) "s",
             if (on != 1) " lie" else " lies", " on the separating hyperplane ($verdict$on_hyperplane).")
    },
    overlap = if (isFALSE(v$tight))
      paste0("Within the tie tolerance the classes overlap: their weighted means meet to within ",
             "1e-6 of each column's spread, not closer. That is not a proof",
             if (mle) " that the maximum-likelihood estimate exists",
             ": the data as given may separate by a margin below the tolerance.")
    else if (mle) paste("The maximum-likelihood estimate of a logistic or probit",
                        "regression exists: the classes overlap.")
    else "The classes overlap.",
    "")
}

# The interval for the true minimum, with what proves its lower end.
bound_text <- function(x, digits = 4L) {
  if (x$count == 0L || is.null(x$lower) || is.na(x$lower)) return("")
  groups <- length(x$lower_certificates)
  origin <- isFALSE(x$intercept)
  meet <- if (origin) "that no hyperplane through the origin splits (weights on them make their rows, signed by class, sum to 0)"
          else "whose two classes' convex hulls meet"
  uses <- sum(vapply(x$lower_certificates, function(cert) as.double(cert$times %||% 1L), 0))
  packed <- paste0("as ", groups, " group", if (groups != 1L) "s", " of observations ", meet,
                   " show ($lower_certificates; each observation in ",
                   "at most as many as it occurs), each forcing one removal",
                   if (uses > groups)
                     paste0(" each time it is used: ", format(uses, big.mark = ","),
                            " uses in all, a group of equal observations used as often as ",
                            "its smaller class occurs"))
  covered <- paste0("as a 0/1 program over ", length(x$exact$subsets), " groups of ",
                    "observations ", meet, ", each checked from the ",
                    "data ($exact$subsets), finds no lighter set of observations that meets ",
                    "them all")
  overlap <- paste0("as no ", plane_text(x), " separates the classes (the overlap proven above)")
  line <- if (origin) "as every hyperplane through the origin was counted"
          else "as with one predictor every threshold along it was counted"
  flat <- length(x$kept) == 2L
  swept <- paste0("as every ", if (flat) "line of the plane" else "plane of space",
                  " was tried, each observation's side decided exactly in the data's own numbers")
  proof <- switch(x$lower_by %||% "groups", "hitting set" = covered, overlap = overlap,
                  "exact sweep" = swept,
                  "one predictor" = line, "one line" = line, packed)
  if (isTRUE(x$at_origin > 0) && (x$lower_by %||% "groups") %in% c("groups", "hitting set"))
    proof <- if (groups == 0L && x$lower == x$at_origin) "as those at the origin must"
             else paste0(proof, ", and the ", x$at_origin, " at the origin")
  must <- paste0("at least ", amount(x$lower, down = TRUE), " observation", if (x$lower != 1L) "s",
                 " must go, ")
  if (isFALSE(x$lower_tight))
    proof <- paste0(proof, if (identical(x$lower_by, "one predictor"))
      " (no threshold is counted between values of the two classes closer than the tie tolerance, 1e-6 of the spread)"
      else paste0(" (groups that meet within the tie tolerance, 1e-6 of each column's spread, ",
                  "not in the data's exact numbers: the bound holds for observations that close ",
                  "counted as tied)"))
  if (x$lower == x$count)
    return(paste0("The count is exact", if (isFALSE(x$lower_tight)) " within the tie tolerance",
                  ": ", must, proof, "."))
  stopped <- switch(x$exact$status,
    "time limit" = paste0(" (the exact search stopped at time_limit, after ",
                          format(x$exact$seconds, digits = digits), " s)"),
    budget = " (the exact search used its work budget)",
    "no solver" = paste0(" (the exact search needs the Cbc solver, which keeps a work budget;",
                         " this build has none)"),
    "")
  if (x$lower == 0L && identical(x$lower_by, "exact sweep"))
    return(paste0("The true minimum lies between 0 and ", amount(x$count), ": a ",
                  if (flat) "line of the plane" else "plane of space", " separates the classes completely in the data's exact numbers, closer to ",
                  "some observations than the tie tolerance."))
  if (x$lower == 0L && identical(x$lower_by, "verdict"))
    return(paste0("The true minimum lies between 0 and ", amount(x$count), ": the verdict's ",
                  plane_text(x), " separates the classes completely in the data's own ",
                  "numbers, closer to some observations than the tie tolerance."))
  if (x$lower == 0L)
    return(paste0("The true minimum lies between 0 and ", amount(x$count), ": no group of observations ",
                  "whose classes' convex hulls meet was found", stopped, "."))
  paste0("The true minimum lies between ", amount(x$lower, down = TRUE), " and ", amount(x$count),
         ": ", must, proof,
         stopped, ".")
}

# The observations (the weights) of each class, class 0 first.
class_sizes <- function(x) {
  w <- x$weights %||% rep(1L, length(x$class))
  c(sum_in_order(w[x$class == 0L]), sum_in_order(w[x$class == 1L]))
}

certificate_text <- function(x) {
  v <- x$verdict
  switch(v$verdict,
    complete = if (isTRUE(v$below_tolerance) && identical(x$lower_by, "exact sweep"))
      paste("Certificate: the turn of a line through every row, each sign decided exactly,",
            "meets one with no observation on its wrong side ($lower_by);",
            "$direction is the best within the tie tolerance.")
    else if (isTRUE(v$below_tolerance))
      paste("Certificate: the linear program's hyperplane, each observation's side decided",
            "in the data's own numbers; $direction is the best within the tie tolerance.")
    else if (isFALSE(x$intercept))
      "Certificate: the direction ($direction), through the origin, separates the classes completely."
    else paste("Certificate: the direction ($direction) and threshold ($threshold)",
               "separate the classes completely."),
    "quasi-complete" = if (isTRUE(v$exact))
      paste0("A linear program finds a hyperplane with every observation on its side or on ",
             "it, and proves, with weights checked from the data, that the observations on it ",
             "lie on every such hyperplane: no complete separation.")
    else
      paste0("A linear program finds a hyperplane with every observation on its side or within ",
             "the tie tolerance of it; no weights, checked in the data, show that those within ",
             "it lie on every such hyperplane."),
    overlap = paste0("Weights on every observation, checked from the data ($verdict$weights), ",
                     "prove that no ", plane_text(x), " separates the classes even ",
                     "quasi-completely: they overlap."),
    paste0("Whether the classes can be separated was not checked",
           if (nzchar(v$reason)) paste0(" (", v$reason, ")"), "."))
}

# Long lists of candidates: the refits and rounds of deletion as ranges.
candidates_text <- function(tried) {
  collapse <- function(pattern, what) {
    hit <- grepl(pattern, tried)
    if (sum(hit) > 1L) {
      first <- which(hit)[1L]
      tried[first] <<- paste0(what, " (", sum(hit), ")")
      tried <<- tried[!hit | seq_along(tried) == first]
    }
  }
  collapse("^refit [0-9]+ without the wrong side$", "refits without the wrong side")
  collapse("^elastic linear program, round [0-9]+ of deletion$", "rounds of deletion")
  collapse("^exact search$", "exact search")
  tried
}

summary.quorv <- function(object, ...) {
  structure(list(
    call = object$call, count = object$count, n = object$n,
    wrong_side = object$case_names[object$wrong_side],
    columns = data.frame(location = object$location, scale = object$scale,
                         row.names = object$kept),
    direction = object$direction, dropped = object$dropped,
    direction_in_columns = identical(names(object$direction), object$kept),
    na_action = object$na.action,
    distinct_rows = object$distinct_rows, subsets = object$subsets,
    degenerate_subsets = object$degenerate_subsets, reductions = object$reductions,
    dimension = object$dimension, classes = class_names(object),
    class_sizes = class_sizes(object), direction_found = object$direction_found,
    found_by = object$found_by, search_count = object$search$count,
    candidates = object$candidates,
    certificate = paste(verdict_text(object), certificate_text(object), found_text(object),
                        bound_text(object))
  ), class = "summary.quorv")
}

print.summary.quorv <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n\n", sep = "")
  cat("Classes: ", x$classes[1], " (", amount(x$class_sizes[1]), ") and ", x$classes[2], " (",
      amount(x$class_sizes[2]), ")\n", sep = "")
  cat("Separation count: ", amount(x$count), " of ", amount(x$n), ", ", percent(x$count, x$n, digits),
      " (found by ", found_by_text(x$found_by),
      if (is.null(x$search_count)) "; no random search was needed)\n"
      else paste0("; the random search alone: ", amount(x$search_count), ")\n"), sep = "")
  if (length(x$candidates))
    say(paste("Candidate directions tried:", paste(candidates_text(x$candidates),
                                                  collapse = "; ")))
  say(x$certificate)
  if (length(x$wrong_side)) {
    shown <- utils::head(x$wrong_side, 10L)
    say(paste0("On the wrong side of the best threshold: ",
               paste(shown, collapse = ", "),
               if (length(x$wrong_side) > 10L)
                 paste0(" and ", length(x$wrong_side) - 10L, " more ($wrong_side)"), "."))
  }
  if (length(x$na_action))
    say(paste0(plural(length(x$na_action), "row"), " with missing values left out ($na.action)."))
  cat("Distinct rows: ", x$distinct_rows, "; directions tried: ", x$subsets,
      "; degenerate subsets: ", x$degenerate_subsets, "\n", sep = "")
  if (x$reductions > 0)
    say(paste0("The rows lie in a lower-dimensional flat: the search reduced the dimension ",
               plural(x$reductions, "time"), ", to ", x$dimension, "; ",
               if (x$direction_in_columns) "the direction is given in the columns (the reduced one is in $reduced_direction)."
               else "the direction is in the reduced coordinates."))
  cat("\nRetained predictor columns (median and scale used to standardise them):\n")
  print(x$columns, digits = digits)
  if (length(x$dropped)) cat("Dropped as constant:", paste(x$dropped, collapse = ", "), "\n")
  cat(if (x$direction_in_columns) "\nBest direction (per unit of each column):\n"
      else "\nBest direction (reduced coordinates):\n")
  print(x$direction, digits = digits)
  invisible(x)
}

plot.quorv <- function(x, jitter = 0.08, main = NULL, ...) {
  if (!x$direction_found)
    stop(quorvane_error("no direction was evaluated, so there is nothing to plot"))
  if (!is.numeric(jitter) || length(jitter) != 1L || !(jitter >= 0 && jitter <= 0.5))
    stop_arg("`jitter` must be one number from 0 to 0.5 (the spread of each class's band).")
  cls <- class_names(x)
  cases <- length(x$projection)
  # a fixed spread, so that plotting leaves the random number stream alone
  y <- x$class + jitter * (2 * ((seq_len(cases) * 0.6180339887) %% 1) - 1)
  colours <- c("#1b6ca8", "#d1495b")
  many <- cases > 2000L
  # many points: translucent and small, so that density shows as depth of colour
  point_col <- if (many) grDevices::adjustcolor(colours, alpha.f = max(0.02, min(0.5, 200 / cases)))
               else colours
  if (is.null(main))
    main <- paste0("Separation count ", amount(x$count), " of ", amount(x$n),
                   switch(x$verdict$verdict, complete = ": complete separation",
                          "quasi-complete" = ": quasi-complete separation",
                          overlap = ": the classes overlap", ""))
  # the left margin fits the class labels
  label_lines <- max(graphics::strwidth(cls, units = "inches", cex = 0.8)) / graphics::par("csi")
  w <- which(x$wrong_side)
  few <- length(w) <= 500L
  proof <- unique(unlist(lapply(x$lower_certificates, `[[`, "rows")))
  # the classes' colours as drawn: the user's col when given
  class_col <- if (!is.null(list(...)$col)) rep_len(list(...)$col, 2L) else colours
  legend <- data.frame(text = c(cls, if (few) "wrong side" else "wrong side (dark)",
                                "in a lower-bound group", "threshold"),
                       pch = c(19, 19, if (few) 1 else 16, 2, NA), lty = c(NA, NA, NA, NA, 2),
                       col = c(class_col, "black", "#2e7d32", "black"), stringsAsFactors = FALSE)
  if (!length(proof)) legend <- legend[-4L, ]
  if (!length(w)) legend <- legend[-3L, ]
  layout <- legend_layout(legend$text, graphics::par("din")[1L])
  legend$text <- layout$text
  op <- graphics::par(mar = c(5.1, max(4.1, label_lines + 1.5), 4.1 + layout$rows, 2.1))
  on.exit(graphics::par(op))
  # the user's graphical parameters win over these
  args <- utils::modifyList(list(x = x$projection, y = y, col = point_col[x$class + 1L],
                                 pch = if (cases > 1e5) "." else if (many) 16 else 19,
                                 cex = if (many) 0.5 else 1, yaxt = "n", ylim = c(-0.5, 1.5),
                                 xlim = range(x$projection, x$threshold, finite = TRUE),
                                 main = "", ylab = "",
                                 xlab = if (isFALSE(x$intercept))
                                   "x b: the hyperplane through the origin is at 0"
                                 else "projection on the best direction (standardised)"),
                            list(...))
  do.call(graphics::plot, args)
  graphics::title(main = main, line = 1.2 + 0.9 * layout$rows)   # above the legend
  graphics::axis(2, at = 0:1, labels = cls, las = 1, cex.axis = 0.8)
  graphics::abline(v = x$threshold, lty = 2)
  if (many) density_strips(x, colours)
  # the wrong side circled where few; where many, drawn dark
  if (few) graphics::points(x$projection[w], y[w], pch = 1, cex = 2, lwd = 1.5)
  else graphics::points(x$projection[w], y[w], pch = if (cases > 1e5) "." else 16,
                        cex = 0.5, col = grDevices::adjustcolor("black", alpha.f =
                                                                  max(0.02, min(0.3, 100 / length(w)))))
  # observations in the groups that prove the lower bound: where many, small
  # and translucent, so that they do not hide the data
  if (length(proof)) {
    crowd <- length(proof) > 200L
    graphics::points(x$projection[proof], y[proof], pch = 2, cex = if (crowd) 0.6 else 1.4,
                     lwd = if (crowd) 1 else 1.5,
                     col = grDevices::adjustcolor("#2e7d32", alpha.f =
                                                    if (crowd) max(0.05, 200 / length(proof)) else 1))
  }
  # above the frame, clear of the data and of the threshold's line, centred
  # on the page (legend_layout fits it across the page)
  graphics::legend(graphics::grconvertX(0.5, "ndc", "user"), graphics::par("usr")[4L],
                   xjust = 0.5, yjust = 0, xpd = NA, horiz = layout$rows == 1L, bty = "n",
                   cex = 0.8, ncol = layout$columns, pch = legend$pch, lty = legend$lty,
                   col = legend$col, legend = legend$text,
                   text.width = if (layout$rows == 1L)
                     1.05 * graphics::strwidth(legend$text, cex = 0.8))
  invisible(x)
}

# How the legend's entries fit across a device `width` inches wide: in one
# row, else in two, their texts shortened (ending in "...") when even two
# rows would not fit. Each entry takes its text and about 0.4 inches of
# symbol and space.
legend_layout <- function(text, width) {
  room <- 0.95 * width
  inches <- function(t) graphics::strwidth(t, units = "inches", cex = 0.8)
  if (sum(inches(text) + 0.4) <= room) return(list(text = text, rows = 1L, columns = 1L))
  columns <- ceiling(length(text) / 2)
  # in rows, legend() gives every column the widest text's width
  fits <- function(t) columns * (max(inches(t)) + 0.4) <= room
  chars <- max(nchar(text))
  while (!fits(text) && chars > 8L) {
    chars <- chars - 1L
    long <- nchar(text) > chars
    text[long] <- paste0(substr(text[long], 1L, chars - 3L), "...")
  }
  list(text = text, rows = 2L, columns = columns)
}

# Each class's density of projections (weighted by the cases' weights) as a
# curve rising from its band: where points pile up, the curve shows how many.
density_strips <- function(x, colours) {
  for (k in 0:1) {
    on <- x$class == k
    if (sum(on) < 2L) next
    w <- x$weights[on]
    d <- stats::density(x$projection[on], weights = w / sum(w), n = 512)
    top <- k + 0.45 * (if (k == 1) 1 else -1)
    graphics::lines(d$x, k + (top - k) * d$y / max(d$y), col = colours[k + 1L], lwd = 2)
  }
}

# The model's formula, for update() and the like (NULL for the default method).
formula.quorv <- function(x, ...) {
  if (is.null(x$terms)) NULL else stats::formula(x$terms)
}

# As stats::update, with the formula kept in the argument x that the
# formula method takes it by.
update.quorv <- function(object, formula., ..., evaluate = TRUE) {
  call <- object$call
  if (!missing(formula.)) {
    if (is.null(object$terms)) stop(quorvane_error("this quorv result has no formula to update"))
    model <- stats::update(stats::formula(object), formula.)
    if (!is.null(object$glm_call)) {   # built from a glm: the glm is refitted, in its data
      call$x <- object$glm_call
      call$x$formula <- model
    } else {
      call$x <- model
    }
  }
  extras <- match.call(expand.dots = FALSE)$...
  for (a in names(extras)) call[[a]] <- extras[[a]]
  if (evaluate) eval(call, parent.frame()) else call
}

# The hyperplane in the user's units: an intercept and one coefficient per
# predictor column (0 for a column dropped as constant), signed so that the
# model matrix times the coefficients is positive on the class-1 side.
coef.quorv <- function(object, ...) {
  cols <- c(if (!isFALSE(object$intercept)) "(Intercept)", object$columns)
  if (!object$direction_found || !identical(names(object$direction), object$kept))
    return(stats::setNames(rep(NA_real_, length(cols)), cols))
  d <- object$direction
  slopes <- stats::setNames(rep(0, length(object$columns)), object$columns)
  slopes[object$kept] <- d
  intercept <- -sum(d * object$location) - object$threshold
  b <- (if (object$class_one_above) 1 else -1) * c("(Intercept)" = intercept, slopes)
  b[cols]
}

nobs.quorv <- function(object, ...) object$n

format.quorv <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  bound <- if (is.na(x$lower)) "an upper bound"
           else if (x$lower == x$count && isFALSE(x$lower_tight)) "exact within the tie tolerance"
           else if (x$lower == x$count) "exact"
           else sprintf("the true minimum lies in [%s, %s]", amount(x$lower, down = TRUE),
                        amount(x$count))
  verdict <- x$verdict$verdict
  if (isTRUE(x$verdict_only) && is.na(x$count))
    return(sprintf("verdict for %s observations: %s", amount(x$n), verdict))
  if (verdict == "quasi-complete" && !isTRUE(x$verdict$exact) ||
      verdict == "overlap" && isFALSE(x$verdict$tight))
    verdict <- paste(verdict, "within the tie tolerance")
  sprintf("separation count %s of %s observations, %s (%s; %s)", amount(x$count), amount(x$n),
          percent(x$count, x$n, digits), bound, verdict)
}

# One row per case (an observation, or the successes or failures of a
# binomial row): its name, class, weight, projection on the best direction
# and whether it lies on the wrong side.
# One row per case; under na.exclude also a row of NA (named) for each row
# of the data left out, in its place.
as.data.frame.quorv <- function(x, row.names = NULL, optional = FALSE, ...) {
  out <- data.frame(row = x$case_names, class = x$classes[x$class + 1L], weight = x$weights,
                    projection = x$projection, wrong_side = x$wrong_side,
                    stringsAsFactors = FALSE)
  if (inherits(x$na.action, "exclude")) {
    left_out <- sort(as.integer(x$na.action))
    at <- seq_len((x$data_rows %||% max(x$case_row)) + length(left_out))[-left_out]
    gaps <- out[rep(NA_integer_, length(left_out)), , drop = FALSE]
    gaps$row <- names(x$na.action)[order(as.integer(x$na.action))]
    out <- rbind(out, gaps)[order(c(at[x$case_row], left_out)), , drop = FALSE]
  }
  rownames(out) <- row.names
  out
}

# Values per case `v` combined per row of the data used (`combine` over the
# cases of a row; `empty` for a row without any, of weight 0), then padded
# as na.exclude pads: NA for each row left out, in its place.
per_row <- function(x, v, combine, empty) {
  rows <- x$data_rows %||% max(x$case_row)
  out <- rep(empty, rows)
  if (anyDuplicated(x$case_row)) {
    by <- split(v, factor(x$case_row, levels = seq_len(rows)))
    out <- vapply(by, function(k) if (length(k)) combine(k) else empty, empty)
  } else {
    out[x$case_row] <- v
  }
  stats::naresid(x$na.action, unname(out))
}

# The names of the rows of the data, as per_row() lays them out.
data_row_names <- function(x) {
  names_used <- x$row_names %||% {
    first <- x$case_names[match(seq_len(x$data_rows %||% max(x$case_row)), x$case_row)]
    if (anyDuplicated(x$case_row)) sub(" \\([^)]*\\)$", "", first) else first
  }
  rn <- stats::naresid(x$na.action, names_used)
  if (inherits(x$na.action, "exclude")) rn[is.na(rn)] <- names(x$na.action)
  rn
}

# Whether each row of the data has an observation on the wrong side of the
# hyperplane: one logical per row, named by the row names, NA for a row that
# na.exclude left out ($wrong_side is one per case).
wrong_side <- function(x) {
  if (!inherits(x, "quorv"))
    stop_arg("`x` must be a result of quorv(), not an object of class ", class(x)[1L], ".")
  stats::setNames(per_row(x, x$wrong_side, any, FALSE), data_row_names(x))
}

# quorv() fits no probabilities: what fitted() and residuals() return for a
# glm has no meaning here.
no_fitted_values <- function(what)
  stop(quorvane_error(paste0(
    "quorv() fits no model with ", what, ": coef() is a separating hyperplane, not an ",
    "estimate. wrong_side(x) says which rows lie on its wrong side, and augment() (the ",
    "generics or broom package) gives each row's model matrix times coef()."),
    "quorvane_argument_error"))
fitted.quorv <- function(object, ...) no_fitted_values("fitted values")
residuals.quorv <- function(object, ...) no_fitted_values("residuals")

# One row per row of the data used (and, under na.exclude, a row of NA for
# each row left out, as augment() of a glm pads): the class, the row's
# model matrix times coef() (.fitted: positive on the class-1
# side), whether it is on the wrong side, on the separating hyperplane of a
# quasi-complete verdict, or in a group of the lower bound. A row that is
# two cases (successes and failures) has no single class: its .wrong_side
# counts its observations on the wrong side. With `data` (the data as given
# to quorv(), rows as padded), the columns are added to it.
augment_quorv <- function(x, data = NULL, ...) {
  split_rows <- anyDuplicated(x$case_row) > 0L
  cf <- coef(x)
  signed <- if (anyNA(cf)) rep(NA_real_, length(x$projection))
            else (if (x$class_one_above) 1 else -1) * (x$projection - x$threshold)
  on <- x$verdict$on_hyperplane %||% rep(FALSE, length(x$class))
  grouped <- x$row %in% x$row[unlist(lapply(x$lower_certificates, `[[`, "rows"))]
  out <- data.frame(
    .class = per_row(x, if (split_rows) rep(NA_character_, length(x$class))
                        else x$classes[x$class + 1L], function(v) v[1L], NA_character_),
    .fitted = per_row(x, signed, function(v) v[1L], NA_real_),
    .wrong_side = if (split_rows) per_row(x, ifelse(x$wrong_side, x$weights, 0L), sum, 0L)
                  else per_row(x, x$wrong_side, any, FALSE),
    .on_hyperplane = per_row(x, on, any, FALSE),
    .in_group = per_row(x, grouped, any, FALSE),
    stringsAsFactors = FALSE)
  if (is.null(data))
    return(cbind(data.frame(.rownames = data_row_names(x), stringsAsFactors = FALSE), out))
  if (NROW(data) != nrow(out))
    stop_arg("`data` has ", NROW(data), " rows but the result has ", nrow(out),
             " (the rows used", if (inherits(x$na.action, "exclude")) ", with those excluded",
             "): give the data as quorv() used them.")
  cbind(as.data.frame(data), out)
}

tidy_quorv <- function(x, ...) {
  cf <- coef(x)
  data.frame(term = names(cf), estimate = unname(cf), row.names = NULL,
             stringsAsFactors = FALSE)
}

glance_quorv <- function(x, ...) {
  data.frame(nobs = x$n, count = x$count, lower = x$lower, upper = x$upper,
             verdict = x$verdict$verdict, exact_status = x$exact$status,
             found_by = x$found_by, distinct_rows = x$distinct_rows, directions = x$subsets,
             stringsAsFactors = FALSE)
}
