#!/usr/bin/env bash
# The R test suite once under valgrind's memcheck (shorter loops), failing on
# any invalid read or write, or use of a freed or unaddressable block, or on a
# failed test. Up to four R processes, one per core, take the files in turn
# (the largest first) and print how long each took.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mkdir -p build
command -v valgrind >/dev/null || bash tools/setup.sh valgrind
export R_LIBS="${QUORVANE_LIB:-$root/build/lib}${R_LIBS:+:$R_LIBS}"
log="$root/build/valgrind.log"
rm -f "$log".* "$root"/build/valgrind-shard.*
shards=$(nproc); [ "$shards" -gt 4 ] && shards=4
claims="$root/build/valgrind-claims"
rm -rf "$claims"; mkdir -p "$claims"
files="$(cd tests/testthat && ls -S test-*.R | tr '\n' ' ')"
pids=()
for ((s = 0; s < shards; s++)); do
  QUORVANE_LIGHT=1 QUORVANE_SHARD_FILES="$files" QUORVANE_CLAIMS="$claims" \
    R -d "valgrind --tool=memcheck --log-file=$log.%p --error-limit=no" --vanilla --slave -e '
      suppressPackageStartupMessages({ library(testthat); library(quorvane) })
      failed <- FALSE
      for (f in strsplit(trimws(Sys.getenv("QUORVANE_SHARD_FILES")), " ")[[1]]) {
        # a file is run by the process that makes its claim first
        if (!dir.create(file.path(Sys.getenv("QUORVANE_CLAIMS"), f), showWarnings = FALSE)) next
        took <- system.time(r <- as.data.frame(test_file(file.path("tests/testthat", f),
          reporter = "silent", stop_on_failure = FALSE, package = "quorvane",
          load_package = "installed")))[["elapsed"]]
        bad <- sum(r$failed) + sum(r$error)
        cat(sprintf("%-28s %7.1f s  %d failed\n", f, took, bad))
        failed <- failed || bad > 0
      }
      quit(status = failed)' >"$root/build/valgrind-shard.$s" 2>&1 &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
cat "$root"/build/valgrind-shard.*
[ "$status" = 0 ] || { echo "valgrind: a test failed"; exit 1; }
if grep -l -E "Invalid (read|write)|Invalid free|Mismatched free" "$log".* >/dev/null 2>&1; then
  grep -h -E "Invalid (read|write)|Invalid free|Mismatched free" -A14 "$log".* | head -80
  echo "valgrind: invalid memory access"; exit 1
fi
echo "valgrind: no invalid read or write; $(grep -h 'ERROR SUMMARY' "$log".* | sed 's/==[0-9]*== //' | sort | uniq -c | tr '\n' ' ')"
