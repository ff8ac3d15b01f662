#!/usr/bin/env bash
# The R test suite once under valgrind's memcheck (shorter loops), failing on
# any invalid read or write, or use of a freed or unaddressable block.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mkdir -p build
command -v valgrind >/dev/null || bash tools/setup.sh valgrind
export R_LIBS="${QUORVANE_LIB:-$root/build/lib}${R_LIBS:+:$R_LIBS}"
log="$root/build/valgrind.log"
QUORVANE_LIGHT=1 R -d "valgrind --tool=memcheck --log-file=$log.%p --error-limit=no" --vanilla \
  -e 'library(testthat); library(quorvane); r <- as.data.frame(test_dir("tests/testthat", reporter = "summary", stop_on_failure = FALSE)); quit(status = any(r$failed > 0 | r$error))'
if grep -l -E "Invalid (read|write)|Invalid free|Mismatched free" "$log".* >/dev/null 2>&1; then
  grep -h -E "Invalid (read|write)|Invalid free|Mismatched free" -A14 "$log".* | head -80
  echo "valgrind: invalid memory access"; exit 1
fi
echo "valgrind: no invalid read or write; $(grep -h 'ERROR SUMMARY' "$log".* | sed 's/==[0-9]*== //' | sort | uniq -c | tr '\n' ' ')"
