\name{quorv}
\alias{quorv}
\alias{quorv.default}
\alias{quorv.formula}
\alias{quorv.glm}
\alias{quorv.glmerMod}
\alias{quorv.glmmTMB}
\title{How many observations must go before two classes are linearly separated?}
\description{
  \code{quorv()} estimates the smallest number of observations that must be
  removed before a hyperplane in the space of the predictors separates two
  classes completely. A count of 0 means the classes are completely separated:
  then the maximum-likelihood estimate of a logistic or probit regression of
  the class on these predictors does not exist (the fitted coefficients run
  off to infinity). A positive count can still come with quasi-complete
  separation, where the estimate does not exist either; the verdict
  (\code{$verdict}) says which case holds.
}
\usage{
quorv(x, ...)

\method{quorv}{default}(x, y, theta, weights = NULL, subset = NULL, na.action,
      ndir = 1000L, threads = getOption("quorvane.threads", 1L), cluster = NULL,
      directions = NULL, refine = TRUE, certificate = TRUE,
      time_limit = getOption("quorvane.time_limit", 60),
      effort = getOption("quorvane.effort", 1), intercept = TRUE, ...)

\method{quorv}{formula}(x, data = environment(x), theta, weights, subset, na.action,
      offset, ndir = 1000L, threads = getOption("quorvane.threads", 1L), cluster = NULL,
      directions = NULL, refine = TRUE, certificate = TRUE,
      time_limit = getOption("quorvane.time_limit", 60),
      effort = getOption("quorvane.effort", 1), ...)

\method{quorv}{glm}(x, ndir = 1000L, threads = getOption("quorvane.threads", 1L),
      cluster = NULL, directions = NULL, refine = TRUE, certificate = TRUE,
      time_limit = getOption("quorvane.time_limit", 60),
      effort = getOption("quorvane.effort", 1), offset = NULL, ...)

\method{quorv}{glmerMod}(x, ndir = 1000L, threads = getOption("quorvane.threads", 1L),
      cluster = NULL, directions = NULL, refine = TRUE, certificate = TRUE,
      time_limit = getOption("quorvane.time_limit", 60),
      effort = getOption("quorvane.effort", 1), ...)

\method{quorv}{glmmTMB}(x, ndir = 1000L, threads = getOption("quorvane.threads", 1L),
      cluster = NULL, directions = NULL, refine = TRUE, certificate = TRUE,
      time_limit = getOption("quorvane.time_limit", 60),
      effort = getOption("quorvane.effort", 1), ...)
}
\arguments{
  \item{x}{for the default method, a numeric matrix or data frame of
    predictors, one row per observation; for the formula method, a formula
    \code{y ~ x1 + x2} (factors expand to indicator columns, the intercept is
    not a predictor); for the glm method, a fitted binomial
    \code{\link{glm}}, fitted in any of the ways \code{glm} takes binomial
    data (a 0/1, logical or factor response; \code{cbind(successes,
    failures)}; proportions with the numbers of trials as prior weights; any
    \code{na.action}; \code{y = FALSE}); for the mixed-model methods, a
    binomial \code{glmer} fit of \pkg{lme4} or \code{glmmTMB} fit (see
    \sQuote{Mixed models}).}
  \item{y}{the response, one value per row of \code{x}. Without \code{theta}
    it must have two classes: 0/1, logical or a two-level factor; or a
    two-column matrix of successes and failures (aggregated binomial data:
    a row with s successes and f failures is s observations of class 1 and
    f of class 0); or proportions, with the numbers of trials as
    \code{weights}. With \code{theta}, a numeric vector.}
  \item{weights}{optional nonnegative numbers, one per row: how many
    observations each row stands for (a row of weight 3 counts as three
    identical observations; weight 0 leaves it out). A weighted row is
    counted, not copied: it costs what one row costs, whatever its weight,
    up to a total of \code{.Machine$integer.max} observations. Weights
    need not be whole numbers (a value within \eqn{10^{-7}}{1e-7} of a
    whole number is taken as that number): the verdict is that of the rows
    of positive weight, whatever the weights, as positive weights never
    change whether the estimate exists; the count (and \code{n}, the
    bounds and \code{multiplicity}) is then the weight of the observations
    on the wrong side, every positive weight kept however small. The
    search and the bounds count the weights times a power of two
    \eqn{2^k}{2^k}, rounded down (to at least 1), exactly where some
    \eqn{2^k}{2^k} makes them whole numbers with a total up to
    \eqn{2^{30}}{2^30} (halves, quarters, ...), the answer then exactly the
    same as for the whole numbers; otherwise near a total of
    \eqn{2^{30}}{2^30}, so that the count may exceed the least weight by up
    to about \eqn{2^{-30}}{2^-30} of the total per observation removed,
    and the lower bound allows for the rounding. In the formula method,
    evaluated in \code{data} as in \code{\link{glm}}.}
  \item{subset}{optional: which rows to use (logical, indices or row names;
    in the formula method an expression evaluated in \code{data}).}
  \item{na.action}{what to do with rows holding missing values; by default
    \code{getOption("na.action")} (usually \code{\link{na.omit}}), as
    \code{glm} does. The rows left out are in \code{$na.action}, and print
    says how many.}
  \item{offset}{an offset, as \code{glm} takes it; accepted and checked, not
    used: an offset shifts the linear predictor of every fit alike, so it
    cannot change whether or how far the classes separate.}
  \item{theta}{optional: the slopes of the \code{ncol(x)} predictors followed
    by the intercept of a candidate linear fit. The classes are then the signs
    of the residuals: residual above the tolerance, 1e-6 of the response's
    range (class 1), or not (class 0). Without
    \code{theta} the classes are the two values of the response (internally
    \code{theta} is zero with intercept 0.5 on the 0/1 coding).}
  \item{data}{a data frame holding the variables of the formula.}
  \item{ndir}{the number of random directions to try, a whole number of at
    least 1 (default 1000). More directions give a smaller (better) upper
    bound, at a cost proportional to \code{ndir}. With a single predictor one
    direction is enough and the count is exact. When the data have only N
    distinct subsets of as many distinct rows as varying columns, more than
    \eqn{N (\log N + 10)}{N (log N + 10)} draws (after which any one subset
    is missed with probability below \eqn{e^{-10}}{exp(-10)}) would only
    repeat them: \code{ndir} is capped there, and \code{$ndir_capped} and
    print say so. With many varying columns \eqn{p} each direction
    decomposes a \eqn{p \times p}{p x p} matrix, about \eqn{p^3} steps: the
    default then takes as many directions as \eqn{4 \cdot 10^8}{4e8} such
    steps allow (1000 up to \eqn{p = 73}, 14 at \eqn{p = 300}, 1 from
    \eqn{p = 737}), a work budget the same on every machine
    (\code{$ndir_wide}, and print says so); an \code{ndir} given is kept.}
  \item{threads}{the number of threads evaluating directions, running the
    logistic fits of the refinement and the work per column or per row
    around them: the columns' medians, the verdict's check of its weights
    in the data (default 1, or the option \code{quorvane.threads}). The
    result is the same, bit for bit, for any number of threads. At
    \eqn{n = 10^6}, \eqn{p = 20} four threads make the default call about
    1.7 times faster than one (the linear programs, the merging of
    the rows and the candidates' counts run on one). A long search shows its progress, within the
    console's width, in an interactive session (the phases around it show a
    line too; nothing is shown otherwise) and stops at once on an interrupt
    (Ctrl-C), in every phase, inside a program of Clp or Cbc too. With
    \code{cluster}, the threads of each worker.}
  \item{cluster}{optional: a cluster from \code{parallel::makeCluster()}
    (PSOCK workers on this host or others, or any snow-style cluster) whose
    workers search the directions; each must have \pkg{quorvane} installed,
    the same version as this session. The distinct rows go to each worker
    once per search pass (a dimension reduction starts a new pass); then
    the workers take consecutive runs of random subsets, each run from its
    generator state, and the results merge in subset order, so every field
    of the result is bit for bit that of \code{threads = 1}. A worker that
    dies or fails is left out for the rest of the call and the others take
    over its runs, with a warning that names it; only when every worker has
    failed does the call stop, with an error saying what each said. An
    interrupt waits for the answers of the round under way, so the cluster
    stays usable. The fits and programs around the search run in this
    process. \code{$cluster} says what became of the workers.}
  \item{directions}{optional candidate directions: a matrix with one row per
    predictor column (in the units of the columns) and one column per
    direction. Each is counted along its line exactly as the search counts.}
  \item{refine}{whether to try directions from fits as well (default
    \code{TRUE}): the slopes of a logistic regression on the standardised
    predictors (for the glm method also the model's own coefficients), then
    up to 10 rounds that set the observations on the wrong side aside, fit
    again on the rest and count the new direction on all observations,
    stopping at the first round that does not improve, or whose gain pays
    for neither a thousandth of the count nor its work (at \eqn{10^6} rows
    and 20 columns, one round). Fits that do not converge still give
    directions; a first fit that separates the classes stops there. Then,
    when the count is still positive and the package was built with Clp,
    the elastic linear program (on a spread of 10000 to 20000 distinct
    rows on larger data, fewer with many columns, and not with columns in
    the hundreds): the least weighted hinge loss
    \eqn{\sum_i w_i \max(0, 1 - s_i (z_i b + b_0))}{sum_i w_i max(0, 1 - s_i (z_i b + b0))}
    over the standardised rows (\eqn{s_i = \pm 1}{s_i = +1 or -1} by class,
    \eqn{w_i} the multiplicities), whose rows deepest on the wrong side of
    the margin are deleted (one at a time, or a twentieth of those on the
    wrong side when there are many) and the program solved again, for at most
    40 rounds, within a budget of simplex iterations, or until the rows
    deleted weigh as much as the best count; every round's direction is
    counted on all observations. Last, a local search from the best
    direction: small turns of it (from a sequence of the package's own, so
    that R's random numbers are untouched), each counted on all
    observations and kept when it lowers the count, the turns shrinking
    after ten in a row that find nothing; up to 200 turns, as many as
    \eqn{10^8 / (n p)}{1e8 / (n p)} allow for \eqn{n} distinct rows
    (none when that is under 10; \code{found_by = "local search"}). The budgets count work (rounds, Newton
    steps, simplex iterations), not a clock, so the answer does not depend
    on the machine.}
  \item{certificate}{whether to decide, when the count is positive, between
    quasi-complete separation and overlap with linear programs (needs the
    \pkg{lpSolve} package; skipped with a note otherwise), and to prove a
    lower bound and run the exact search; \code{FALSE} turns all three off.
    With at most 50 varying columns the linear programs decide first, on
    the merged rows (with more, they cost more than the search; with no
    more rows than columns one linear system most often proves complete
    separation first, found by the \code{"interpolating hyperplane"}): when they prove
    complete separation the count is 0 with their direction, and neither
    the search nor the candidate fits run (\code{$search} is \code{NULL};
    \code{certificate = FALSE} runs the search).
    \code{"verdict"} gives the verdict alone, the fastest answer to whether
    the maximum-likelihood estimate exists: the rows are merged and
    standardised and the linear programs decide, with no search, no
    candidate fits and no bounds (the count is 0 with its direction under
    complete separation, \code{NA} otherwise, and \code{$verdict_only} is
    \code{TRUE}); with more than 50 varying columns one logistic fit comes
    first, and where it separates the classes its direction is the proof,
    at a fraction of the programs' cost. See \sQuote{Verdict} and
    \sQuote{Lower bound}.}
  \item{time_limit}{the user's safety cap, in seconds, on the lower bound and
    the exact search together (default 60, or the option
    \code{quorvane.time_limit}); 0 runs no exact search (nor the exact
    sweep of two or three dimensions) and caps nothing.
    Both phases are bounded by work budgets (programs, simplex iterations,
    branch-and-bound nodes), not by the clock, so equal arguments give equal
    answers on any machine, load, thread count or cluster. Only when the cap
    ends a phase before its budget can the answer differ elsewhere: then
    \code{$time_limited} is \code{TRUE} and \code{print()} says so. See
    \sQuote{Lower bound}.}
  \item{effort}{a factor on the work budgets of the exact phases (default
    1, or the option \code{quorvane.effort}; at most 10000): the exact
    search's rounds, branch-and-bound nodes and linear programs, and the
    rows the exact sweep of two or three dimensions takes on (10 lets it
    take about twice the rows in space, nearly three times in the plane). Larger
    values prove more counts exact, at a cost in time that grows with them;
    the answer still depends only on the arguments, never on the machine.
    See \sQuote{Lower bound}.}
  \item{intercept}{for the default method: whether the model has an
    intercept (the formula and glm methods take it from the model, as in
    \code{y ~ 0 + x} or \code{y ~ x - 1}). Without one every hyperplane
    passes through the origin; see \sQuote{Models without an intercept}.}
  \item{\dots}{not used; a misspelled argument is an error.}
}
\details{
  Every subset of \eqn{p} distinct observations spans a hyperplane; its normal
  is a direction. The observations are projected on it, and the best
  threshold along that line, in either orientation, leaves some
  observations on the wrong side. The smallest such number over \code{ndir}
  reproducible random subsets is the count. It is the best of the directions
  tried, so it is never below the true minimum: an upper bound, exact in one
  dimension.

  The answers do not depend on the units of the data. Each predictor column
  is first multiplied by the power of two that brings its spread into
  [1, 2): its median absolute deviation (taken over a fixed spread of at most
  4096 of its values), or its range where that is 0; with \code{theta}, the
  response and \code{theta} by the one that brings the response's range
  there. Powers of two scale exactly, so the search computes on the same
  numbers in any units, and the direction, locations and scales are scaled
  back exactly. Every tolerance below is therefore relative, and no single
  value can move it: values within 1e-6 of a column's spread (within a
  factor of two) tie, whatever an outlier elsewhere in the column. An
  outlier beyond \eqn{2^{500}}{2^500} spreads, where squares would no
  longer stay finite, is held back for the search and the phases after it
  to \eqn{2^{499}}{2^499} spreads from the column's median (in a copy of
  the data), and the answer's line is counted again on those rows in the
  data as given: \code{$count}, \code{$wrong_side} and
  \code{$projection} are the data's own (where the median itself lies
  beyond \eqn{2^{498}}{2^498} spreads from 0, the scale shrinks
  instead). With \code{theta} a residual counts as zero within
  1e-6 of the response's range. A column that varies only at the level of
  rounding (its range below \eqn{2^{-40}}{2^-40} of its largest magnitude)
  still counts as constant.

  Before the search, observations that agree within 1e-6 in every column
  (response included) are merged with multiplicities, and each predictor is
  standardised by its median and median absolute deviation; constant columns
  are dropped. When all rows lie in a hyperplane, the problem is rewritten in
  one dimension fewer and searched again. With fewer distinct observations
  than varying columns no subset can be drawn; the candidate fits and the
  linear program still give an answer, and \code{$too_few_rows} is
  \code{TRUE}.

  The same arguments always give the same result, to the last bit, on every
  machine: there is no seed.

  Random normals find the minimum quickly in a few dimensions, but with many
  predictors they can miss it by far: a completely separable data set with 60
  predictors may show a count of 65 after thousands of directions. The
  refinement adds directions that fits find, which are often far better. The
  reported count is the smallest over the search and every candidate, each
  count is achieved by the reported direction and threshold, and the
  search's own result stays in \code{$search}. A count of 0 is a proof of
  complete separation: the direction and threshold separate the classes. A
  positive count is still only an upper bound; the linear program then says
  whether any hyperplane separates the classes at all.
}
\section{Errors}{
  Every error \code{quorv()} raises is a condition of class
  \code{"quorvane_error"}; a refused argument is also of class
  \code{"quorvane_argument_error"}, and its message names the argument.
  Callers catch them by class:
  \code{tryCatch(quorv(x, y), quorvane_argument_error = function(e) NULL)}.
  An interrupt (Ctrl-C) is R's own \code{"interrupt"} condition.
}

\section{Models without an intercept}{
  The separation question belongs to the model as fitted: without an
  intercept the hyperplanes are those through the origin, \eqn{x b = 0},
  and the count, the verdict, the bounds, \code{coef()} (which then has no
  intercept) and \code{$verdict$diverging} are all about them. Such a
  problem in \eqn{p} columns is the problem with an intercept in
  \eqn{p - 1}: with \eqn{c} a unit vector that no row is orthogonal to
  (chosen from the columns' axes, the rows' mean and fixed pseudo-random
  vectors, as far from every row's orthogonal complement as they reach,
  after scaling each column by a power of two) and \eqn{t = x c}, the rows
  \eqn{w = x B / t} (\eqn{B} an orthonormal basis orthogonal to
  \eqn{c}) with the class of each row of \eqn{t < 0} changed have the
  same observations on the wrong side of the hyperplane
  \eqn{\theta_0 + w g = 0} as the data of \eqn{x (c \theta_0 + B g) = 0}.
  The search and every phase after it run on these rows, and the answer is
  mapped back. Observations whose predictors are all 0 lie on every
  hyperplane through the origin: each must go (they are added to the
  count and to the lower bound), and they make a separation of the other
  rows quasi-complete, not complete. With one predictor, or rows all on one
  line through the origin, there are only two ways to place the rows, and
  both are counted. In the result, \code{$projection} is then
  \eqn{x b}, positive on the class-1 side, with \code{$threshold} 0.
}
\section{Mixed models}{
  For a binomial \code{lme4::glmer} or \code{glmmTMB::glmmTMB} fit, the
  answer is that of the fixed-effects design (the conditional model's model
  matrix, its response and prior weights): the same as for a \code{glm}
  with the same fixed effects, the fitted fixed effects a candidate
  direction, and \code{update()} refitting the mixed model. A fixed effect
  that separates makes its estimate run away whatever the random effects do,
  and the mixed model's warnings then mislead: the verdict names it. What
  this does not tell is the random effects' own separation: a cluster whose
  observations all share one class drives its random effect off (kept in
  check only by its variance), which the fixed-effects design does not
  show; \code{table(cluster, y)} does.
}
\section{Lower bound}{
  The count is an upper bound on the true minimum, reached by the reported
  direction. In two and three dimensions it is exact: where the model has
  an intercept and just two (three) predictor columns vary, none dropped as
  dependent on the others, a line is turned about each distinct row (a
  plane about the line through each pair of rows), which meets every way a
  line (plane) can split the rows, and each row's side is decided exactly in
  the data's own numbers (the sign of each orientation from its rounded
  value where a rigorous bound on its rounding allows, otherwise from its
  exact sum), so rows on a common line or plane, on a grid or equal in
  every column are placed as a hyperplane may place them. Its least count
  is \code{$lower} (\code{$lower_by = "exact sweep"}, \code{found_by =
  "exact sweep"} where its hyperplane beats the search), and no bound or
  exact search runs after it. The count is then exact unless the count's
  1e-6 ties merge what an exact hyperplane tells apart (a column that is the
  rounded sum of others, say); the interval says so. In the plane it runs on
  up to about 8000 distinct rows (\eqn{n^2 \log_2 n}{n^2 log2(n)} at most
  \eqn{1.2 \cdot 10^9}{1.2e9}: under a second up to 2000 rows), in space
  on up to about 250 (\eqn{n^3 \log_2 n / 2}{n^3 log2(n) / 2} at most
  \eqn{6 \cdot 10^7}{6e7}), on the threads; it does not run where a value
  lies beyond \eqn{2^{\pm 300}}{2^(+-300)} (in space \eqn{2^{\pm
  200}}{2^(+-200)}) of its column's scale, or for a model
  without an intercept. Elsewhere, when the count is positive and the
  linear programs can run,
  \code{$lower} is a proven lower bound: a linear program finds
  observations of both classes and nonnegative weights on them, each class's
  weights summing to 1, whose weighted means coincide (their convex hulls
  meet); such a group forces one removal, since separating it along any unit
  direction in the count's sense (its classes in different tie groups, more
  than 1e-6 apart) would pull the two means apart by more than 1e-6. Groups
  are found one after another and packed so that no observation is used more
  often than it occurs; their number is \code{$lower}. Each group is checked
  from the data before it counts: the weighted means must agree within
  \eqn{10^{-7}}{1e-7} in the standardised coordinates, well inside the
  count's 1e-6. Groups of equal observations of both classes come first,
  without a program: each forces as many removals as its smaller class has
  observations. The search for groups then stops after 500 groups, or after
  its work budget of linear programs: as many as \eqn{4 \cdot 10^7 / (m (p +
  2)^2)}{4e7 / (m (p + 2)^2)} allow, within 25 to 400, for the \eqn{m}
  rows a program sees (every distinct row up to 5000; above that 25
  programs, each seeing \eqn{200 (p + 2)}{200 (p + 2)} evenly spread rows
  besides the one it must hold), each program stopped after \eqn{50 (p + 2) + m/4}{50 (p + 2) + m/4}
  simplex iterations. Above 5000 distinct rows (up to \eqn{10^5}{10^5}, and 10 columns), before those programs, each
  observation the best direction leaves on the wrong side is tried with its
  \eqn{4 (p + 1)}{4 (p + 1)} nearest observations of the other class not yet
  used (in the standardised coordinates), sought among the 2000 of that
  class nearest it along the best direction: when it lies in their hull,
  that small group is checked and packed as any other, so that the bound
  grows with the data; as many observations are tried as \eqn{2 \cdot 10^8
  / (w p + 1.5 \cdot 10^5 + 40 (p + 1) (p + 2)^2)}{2e8 / (w p + 1.5e5 + 40
  (p + 1) (p + 2)^2)} allow, \eqn{w}{w} the rows sought among. A proven overlap forces at least one removal, so the
  bound is then at least 1 (\code{$lower_by} says what proves it:
  \code{"groups"}, \code{"hitting set"} or \code{"overlap"}). The bound is
  valid whenever it stops (\code{$lower_stopped} says whether its budget or
  \code{time_limit} did). \code{print()} says "proven the least"
  when the bounds meet, and gives the interval otherwise; \code{summary()}
  says what proves them.

  When they do not meet, and are at most a quarter of the count apart (8
  at least) or the distinct rows are at most 500, an exact search runs on
  at most 5000 distinct rows, within its work budget: at most 40 rounds
  of a 0/1 program of at most 1000 branch-and-bound nodes, 4000 in all,
  and one pool of \eqn{7.5 \cdot 10^7}{7.5e7} units for both kinds of
  program, a node costing the square of the groups its program holds and
  a linear program seeking a group \eqn{n (p + 2)^2 + 5 \cdot 10^4}{n (p +
  2)^2 + 5e4} for \eqn{n}{n} distinct rows (a fifth of the pool is kept
  for a last 0/1 program over the groups found): each group
  must lose a whole
  distinct observation (all its copies), so a lightest set of observations
  meeting every group found so far, from a 0/1 program (COIN-OR's Cbc when
  the package was built with it; the set returned is
  re-checked to meet every group), is a lower bound. Without that set, either
  two classes still meet (new groups, checked, join the rest, and a row of
  each is added to the set greedily until the rows left separate; only then
  is the 0/1 program solved again), or the rest separate, and a direction
  found for them is counted with the count itself: when that count equals
  the set's weight the minimum is proven. Every direction that separates the
  rows left by a set is counted and may improve on the search's
  (\code{found_by = "exact search"}). \code{$exact$status} is
  \code{"proven"}, \code{"budget"}, \code{"time limit"}, \code{"not
  settled"}, \code{"not run"} or \code{"no solver"} (a build without Cbc:
  \pkg{lpSolve}'s 0/1 programs have no work limit and do not see Ctrl-C, so
  the exact search does not run there); what is proven is that no set of observations lighter than
  \code{$lower} meets every group in \code{$exact$subsets}, each of which is
  a checked meeting of the two classes' hulls. This rests on the 0/1
  solver's optimum (or, when Cbc stops at its node budget or the time limit, its bound, rounded
  up): its data are 0/1 and integer weights, so its tolerances cannot move an
  integer optimum. Cbc stops at the limit itself; \pkg{lpSolve}'s program is
  not started when twice the last one's time would overrun it.
}
\section{Verdict}{
  \code{$verdict$verdict} is \code{"complete"} (count 0: the reported
  direction and threshold separate the classes), \code{"quasi-complete"} (a
  hyperplane has every observation on its own side or on it, at least one
  strictly, and no hyperplane separates completely: the maximum-likelihood
  estimate of a logistic or probit regression does not exist either),
  \code{"overlap"} (no hyperplane separates even quasi-completely: the
  estimate exists) or \code{"not checked"}, with \code{$verdict$reason}.

  It is decided on the standardised distinct observations with an
  intercept, which span every predictor column of the model (a constant
  column adds nothing to the intercept). With \eqn{s_i = \pm 1}{s_i = +-1}
  for the two classes and \eqn{a_i = s_i (z_i, 1)}, a linear program
  maximises \eqn{\sum a_i b}{sum a_i b} over \eqn{a_i b \ge 0}{a_i b >= 0},
  \eqn{-1 \le b \le 1}{-1 <= b <= 1}. A positive maximum gives a separating
  direction; further programs make strict, one after another, the
  observations that some separating direction can, and the sum of the
  directions found separates on all of them. Observations within 1e-6 of
  the hyperplane along its unit normal (the tolerance of the count's tie
  groups) lie on it: \code{$verdict$on_hyperplane}. When none does, the
  direction is counted and gives count 0. Otherwise the verdict is
  quasi-complete, and \code{$verdict$exact} says whether weights
  \eqn{\mu_i \ge 1}{mu_i >= 1} on the observations on the hyperplane alone
  were found with \eqn{\sum \mu_i a_i = 0}{sum mu_i a_i = 0} (to
  \eqn{10^{-9}}{1e-9} of \eqn{\sum \mu_i \max|a_i|}{sum mu_i max|a_i|},
  checked in R): they prove that those observations lie on every separating
  hyperplane, so that no complete separation exists. Classes that come
  closer than 1e-6 but can be split exactly (\code{exact = FALSE}) tie for
  the count and for the verdict alike.

  Overlap is reported only with such weights on every observation, checked
  the same way (\code{$verdict$weights}): the two classes' weighted means
  coincide with every observation taking part, which no separating
  hyperplane survives. Such weights are sought first without a program.
  Where the call has made a logistic fit on the distinct rows (after the
  candidates on more than 50 columns, or as the verdict's first step
  beyond 20,000 rows), and the fit converged, its gradient's weights
  \eqn{w_i |y_i - p_i|}{w_i |y_i - p_i|} (over the least of them) are
  such weights, and are tried first. Otherwise Newton's steps (at most 50)
  minimise
  \eqn{\sum_i e^{-a_i b} - a_i b}{sum_i exp(-a_i b) - a_i b}, which has a
  minimum exactly when the classes overlap, and at it
  \eqn{\mu_i = 1 + e^{-a_i b}}{mu_i = 1 + exp(-a_i b)} balance; where the
  steps do not find them (the classes separate, or nearly), the programs
  decide. Each direction and every set of weights is checked
  from the data before it is reported; a solver's tolerance never becomes a
  verdict. Where the separating program's direction leaves observations on
  or just across its hyperplane, closer than the program resolves (every
  separating hyperplane passes within some \eqn{10^{-7}}{1e-7} of them),
  those within the tie tolerance are seen again with their distances from
  it stretched by \eqn{10^6}{1e6}; a direction strict on them there, turned
  back and added to the first, is kept when every observation lies
  strictly on its side in the data's own numbers.

  Above 20,000 distinct observations the programs first see an even spread
  of 20,000: weights on it, 1 elsewhere, prove overlap for all; a direction
  strict on it that leaves every observation strictly on its side proves
  complete separation (the observations it fails join the spread, for at
  most five programs in all). Only then does a program see every
  observation.

  \strong{The tie rule, and claims in the data's own numbers.} Two
  observations tie, for the count, the verdict and the bounds alike, when
  they come within 1e-6 of a column's spread of each other (its median
  absolute deviation, see \sQuote{Details}), along the direction counted
  or along the hyperplane's normal: a rule no single value can move, and
  monotone (a smaller gap never tells apart what a larger one ties). Every
  set of weights a claim rests on (the overlap's, the quasi-complete
  proof's, each group of the lower bound) is checked a second time in the
  data's own numbers: in each column, the weighted sum of the signed
  observations, less the column's median, within 1e-6 of the spread per
  unit weight of a class after the rounding the sums can carry. One that
  fails is not used. A claim is made outright only where the weights are
  within reach of an exact balance in the data's own numbers: on as many
  of the weighted observations as the balance has equations (the
  heaviest, far from dependent), a correction that keeps every weight
  positive and makes the weighted sums exactly 0 is shown to exist, by a
  rigorous bound on the inverse of their matrix and on every rounding of
  the sums (columns that hold one value on every weighted observation
  balance with the classes' sum; observations exactly on one line or
  plane, checked in exact arithmetic, balance in it). One that holds only
  within the tie tolerance makes its claim
  \dQuote{within the tie tolerance}: \code{print()} and \code{format()}
  say so (\code{$verdict$tight}, \code{$verdict$exact},
  \code{$lower_tight}), and no longer claim that the estimate does or
  does not exist. A column with a value beyond \eqn{2^{500}}{2^500}
  spreads from the rest leaves the verdict and the bounds unchecked, with
  the reason.

  \code{$verdict$diverging} names every coefficient of the model, as
  \code{coef()} of the fitted model does: \code{+Inf} or \code{-Inf} when the
  separating direction has that sign in it, \code{0} for a coefficient that
  stays finite (every one under overlap), and \code{NA} for a constant
  column or one aliased with the columns before it (as \code{glm} gives
  it). The signs are decided in standardised units, so that no column's
  scale moves them: a slope is 0 below \eqn{10^{-8}}{1e-8} of the
  direction's largest standardised entry, the intercept (in the data's
  units) below \eqn{10^{-8}}{1e-8} of the terms it sums.

  Under complete separation every coefficient that is not aliased
  diverges, and its sign is weighed against every separating hyperplane
  (\code{$verdict$sign_determined}, named as \code{$verdict$diverging}).
  The hyperplanes that separate completely form an open cone, so a
  coefficient takes both signs on them exactly when the model without it
  (without the intercept: through the data's origin) still separates the
  classes completely: then it is \code{FALSE}, and \code{diverging} gives
  the sign of the hyperplane found (\code{+Inf} where that has it 0).
  \code{TRUE} says that every separating hyperplane gives it the sign in
  \code{diverging}: the model without it overlaps or separates only
  quasi-completely, shown by the verdict's certificates. \code{NA} says
  that the sign was not weighed: a work budget of about 20 programs on
  1000 rows of 50 columns ran out, or the verdict's programs could not
  tell, or the column is aliased; the sign is then the hyperplane
  found's. The signs are not weighed for a model without an intercept, nor
  for a separation by a margin below the tie tolerance.
}
\value{
  An object of class \code{"quorv"}, a list with
  \item{count}{the separation count: the number of observations to remove
    (with weights that are not whole numbers, their weight).}
  \item{n}{the number of observations (the sum of the weights).}
  \item{direction}{the best direction, one component per retained column,
    per unit of that column (the normal divided by the column's scale), so
    that \code{coef()} gives the hyperplane in the data's units; oriented,
    as every line of the answer (\code{$search} too), with class 1 on its
    positive side. After a
    dimension reduction the search's direction is mapped back to the columns
    (a least-squares fit of its line on the standardised columns, recounted:
    it is kept only when it gives the same count); it stays in the reduced
    coordinates \code{z1, z2, \dots} only when that fails.}
  \item{reduced_direction}{after a reduction, the search's direction in the
    reduced coordinates, as the search found it (not oriented);
    \code{NULL} otherwise.}
  \item{direction_found}{whether any direction was evaluated.}
  \item{too_few_rows}{whether the data have fewer distinct observations than
    varying columns, so that the random search could not run.}
  \item{wrong_side}{logical, one per case (below): those on the wrong side
    of the best threshold. Their weights add up to \code{count}.}
  \item{projection, threshold, class_one_above}{the projection of every case
    on the best direction (standardised) and the threshold: class 1 is
    expected above it (\code{class_one_above} is \code{TRUE}), class 0
    below, in \code{plot()}, \code{summary()} and \code{as.data.frame()}
    alike.}
  \item{class, classes}{the 0/1 class of every case and the names of the two
    classes (with \code{theta}, the two sides of the tolerance; for
    \code{cbind(s, f)}, \code{"f (failures)"} and \code{"s (successes)"}).}
  \item{weights, case_row, case_names}{the cases are the rows used, or, for
    binomial rows, their successes and failures as two cases: the weight
    (observations) of each, its row of the data, and its name (the row name,
    with the class for a binomial row). With weights that are not whole
    numbers, \code{weight_scale} holds the power of two they were counted
    at (\code{scale}) and the most that raising the smallest to 1 added to
    any set of them (\code{slack}), and \code{$lower_certificates} have no
    \code{times}.}
  \item{na.action}{the rows left out for missing values, as
    \code{\link{na.omit}} or \code{\link{na.exclude}} mark them. The
    fields above are one per case, the rows left out having none (as a
    \code{glm}'s \code{$residuals}): name the cases by \code{case_names},
    as in \code{r$case_names[r$wrong_side]}. One value per row of the
    data, with \code{NA} where \code{na.exclude} left a row out, is what
    \code{wrong_side(r)} and \code{augment()} give
    (\code{\link{coef.quorv}}).}
  \item{aliased}{the coefficients aliased with the intercept and the
    columns before them (their \code{$verdict$diverging} is \code{NA});
    \code{NULL} where they were not looked for (very large data, or a model
    without an intercept).}
  \item{data_rows, row_names}{the number of rows of the data used (after
    \code{subset} and \code{na.action}), and their names where the cases do
    not give them all (rows of weight 0); for \code{wrong_side()}.}
  \item{columns, kept, dropped}{names of all predictor columns, of the
    retained and of the dropped (constant) ones.}
  \item{location, scale}{median and scale used to standardise each retained
    column.}
  \item{distinct_rows, multiplicity, row}{the number of distinct rows, their
    multiplicities, and the distinct row of each case.}
  \item{reductions, dimension}{how often the dimension was reduced, and the
    dimension of the last search.}
  \item{cluster}{with \code{cluster}: the number of \code{workers}, those
    that \code{failed}, and the seconds spent sending them the rows
    (\code{rows_seconds}); \code{NULL} otherwise.}
  \item{subsets, degenerate_subsets, ndir_requested, ndir_capped}{directions
    drawn per search (1 in one dimension), the number of degenerate subsets
    met in the last search, the \code{ndir} asked for and whether it was
    capped.}
  \item{found_by, candidates}{what found the count (\code{"search"}, a
    candidate such as \code{"logistic fit"}, \code{"directions[, 2]"},
    \code{"elastic linear program"} or \code{"linear program"}), and the
    candidates tried.}
  \item{search}{the random search's own result (count, direction, wrong
    side, projection, threshold); \code{NULL} when the linear programs
    proved complete separation before it, and it did not run.}
  \item{lower, upper}{the proven lower bound on the true minimum (see
    \sQuote{Lower bound}; \code{NA} when not computed) and the count itself.}
  \item{exact}{the exact search: \code{status}, \code{seconds}, and the
    groups it used (\code{subsets}, cases).}
  \item{lower_certificates, lower_stopped}{the groups packed for \code{lower}: for each, the
    cases (one per distinct row), their weights, the distance of the two
    classes' weighted means and how many times the group is used;
    \code{lower_stopped} is \code{TRUE} when the packing stopped at its
    budget (its programs, or 500 groups) or at \code{time_limit} rather than
    for want of groups.}
  \item{lower_by}{what proves \code{lower}: \code{"groups"} (the packing),
    \code{"hitting set"} (the exact search), \code{"overlap"},
    \code{"exact sweep"} (every line of the plane, or plane of space), \code{"one predictor"}
    (every threshold along it) or \code{"one line"} (a model without an
    intercept whose rows lie on one line through the origin).}
  \item{time_limited}{\code{TRUE} when \code{time_limit} ended a phase
    (the bound's packing, the exact search, or the hitting set that bounds
    without it) before its work budget: only then may the answer differ on
    another machine or under another load.}
  \item{stopped}{what stopped each phase that did not finish its work: a
    named character vector, by phase (\code{"bound"}, \code{"exact
    search"}, \code{"hitting set"}), of \code{"budget"} (its work budget)
    or \code{"time limit"}; empty when every phase finished.}
  \item{verdict}{the verdict, \code{verdict} and \code{reason}, with
    \code{on_hyperplane} (one per case), \code{exact} and \code{diverging}
    for quasi-complete separation, \code{diverging} and
    \code{sign_determined} for complete separation and \code{weights} (one per distinct row)
    for overlap; see \sQuote{Verdict}. \code{below_tolerance = TRUE} marks
    a complete separation by a margin below the tie tolerance, proven by
    the exact sweep (every sign decided in the data's own numbers) or by
    the linear program's hyperplane with every observation's side decided
    beyond a rigorous bound on the rounding of its check
    (\code{$lower_by = "verdict"}); the count, which treats observations
    within 1e-6 of a hyperplane as on it, is then above its lower bound of
    0. Under a proven complete or
    quasi-complete separation, \code{separated_by} names the columns that
    alone (with the intercept) separate the classes the same way
    (\code{columns}), and says whether no smaller set of columns does
    (\code{smallest}): every set of one, two and three columns is tried as
    far as a work budget goes, one column by every threshold along it and
    more by the verdict's programs, each answer checked as the verdict's;
    beyond, columns are dropped one at a time while the rest still
    separate (not then proven smallest). \code{print()} names them when
    they are fewer than all the model's columns.}
  \item{theta, call, terms}{the fit that defined the classes, the call as
    written (so that \code{update()} works) and, for the formula and glm
    methods, the model's terms.}
  The usual generics apply: \code{coef()}, \code{nobs()}, \code{format()},
  \code{as.data.frame()}, \code{formula()}, \code{update()}, and, when the
  \pkg{generics} package (or \pkg{broom}) is loaded, \code{tidy()} and
  \code{glance()}; see \code{\link{coef.quorv}}.
}
\seealso{\code{\link{print.quorv}} for printing, summaries and the plot;
  \code{\link{coef.quorv}} for the hyperplane and the other generics;
  \code{\link{quorvane_routine}} for calling the library's routines.}
\examples{
# Transmission type against weight and horsepower: one car is in the way
r <- quorv(am ~ wt + hp, data = mtcars)
r
which(r$wrong_side)

# Weight and quarter-mile time separate the two types completely: a
# logistic regression of am on them has no finite maximum-likelihood estimate
quorv(am ~ wt + qsec, data = mtcars)

# The hyperplane in the data's units: positive on the class-1 side
coef(r)

# Aggregated binomial data: s successes and f failures per row
agg <- aggregate(cbind(s = am, f = 1 - am) ~ cyl + gear, data = mtcars, FUN = sum)
quorv(cbind(s, f) ~ cyl + gear, data = agg)

# The same from a fitted model
fit <- suppressWarnings(glm(am ~ wt + hp, family = binomial, data = mtcars))
quorv(fit)$count

# All of mtcars' predictors: the search alone needs 3, a logistic fit 0
# (by default the linear programs prove 0 first, and no search runs)
r <- quorv(am ~ ., data = mtcars, certificate = FALSE)
c(search = r$search$count, refined = r$count)
r$found_by

# Classes from the residuals of a candidate fit
quorv(mtcars[, c("wt", "hp")], mtcars$mpg, theta = c(-3.9, -0.03, 37.2))

\donttest{
# The search on two local worker processes: the same answer, bit for bit
cl <- parallel::makePSOCKcluster(2)
r2 <- quorv(am ~ ., data = mtcars, cluster = cl)
parallel::stopCluster(cl)
identical(r2$direction, r$direction)
}
}
\keyword{models}
\keyword{regression}
