# tidy(), glance() and augment() for the generics package's generics (which broom
# re-exports), registered when that package is loaded, now or later, so that
# it need not be a dependency.
.onLoad <- function(libname, pkgname) {
  register <- function(...) {
    ns <- asNamespace("generics")
    registerS3method("tidy", "quorv", tidy_quorv, envir = ns)
    registerS3method("glance", "quorv", glance_quorv, envir = ns)
    registerS3method("augment", "quorv", augment_quorv, envir = ns)
  }
  setHook(packageEvent("generics", "onLoad"), register)
  if (isNamespaceLoaded("generics")) register()
}
