#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, every report fatal) and runs each for SECONDS
# (default 20) on top of its seed corpus, all at once. A crash, a sanitizer
# report or an input that runs longer than 10 s fails the run. Prints the
# executions of each target.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-20}"
out="$root/build/fuzz"
mkdir -p "$out"
targets=(quorv count stand findq dep rdepth sortm sort aggreg nsep eigen tql2 vert reduce)
lib="$root/src/prep/quorv.cpp $root/src/prep/count.cpp $root/src/prep/stand.cpp
     $root/src/search/rdepth.cpp $root/src/search/dep.cpp $root/src/search/subset.cpp
     $root/src/search/randm.cpp
     $root/src/search/sort.cpp $root/src/search/ties.cpp $root/src/linalg/eigen.cpp
     $root/src/linalg/vert.cpp"
flags="-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I$root/src"
pids=()
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  (clang++ $flags -DFUZZ_TARGET=$i -o "$out/fuzz_$t" "$here/fuzz_routines.cpp" $lib) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus_$t"
  seeds="$here/corpus/$t"
  [ -d "$seeds" ] || seeds=""
  ("$out/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$out/crash_${t}_" "$out/corpus_$t" $seeds >"$out/log_$t" 2>&1) &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "fuzz target ${targets[$i]} FAILED:"; tail -n 40 "$out/log_${targets[$i]}"; status=1
  fi
done
for t in "${targets[@]}"; do
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/log_$t" | grep -o '[0-9]*$' || echo 0)
  echo "fuzz $t: ${runs:-0} executions in ${seconds} s"
done
exit $status
