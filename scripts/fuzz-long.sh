#!/usr/bin/env bash
# The long fuzz run: every fuzzer of tests/fuzz (or those named on the command
# line, e.g. fuzz_user_input) for IICADJ_FUZZ_RUNS executions each (10^7 by
# default), at most IICADJ_FUZZ_JOBS at once (4 by default). Each starts from
# the seed corpus in tests/fuzz/corpus/<fuzzer> and keeps what it finds new in
# build/fuzz/corpus/<fuzzer> (the seeds in the repository are only read).
# An input that fails is written to build/fuzz/findings/<fuzzer>/; each
# fuzzer's output goes to build/fuzz/logs/<fuzzer>.log. At the end one line per
# fuzzer: its executions, its time, and whether it found anything; the exit
# status is not 0 if any did.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${IICADJ_FUZZ_RUNS:-10000000}
jobs=${IICADJ_FUZZ_JOBS:-4}

# One fuzzer: fuzz-long.sh --one NAME
if [ "${1:-}" = "--one" ]; then
  name=$2
  # Absolute paths: a fuzzer may change its current directory.
  root=$PWD
  mkdir -p "build/fuzz/corpus/$name" "build/fuzz/findings/$name" build/fuzz/logs
  seeds=()
  [ -d "tests/fuzz/corpus/$name" ] && seeds=("$root/tests/fuzz/corpus/$name")
  status=0
  "build/fuzz/tests/fuzz/$name" -runs="$runs" -print_final_stats=1 \
    -artifact_prefix="$root/build/fuzz/findings/$name/" \
    "$root/build/fuzz/corpus/$name" "${seeds[@]}" >"build/fuzz/logs/$name.log" 2>&1 || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/logs/$name.log" | tail -n 1)
  seconds=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "build/fuzz/logs/$name.log" | tail -n 1)
  findings=$(find "build/fuzz/findings/$name" -type f | wc -l)
  if [ "$status" -eq 0 ] && [ "$findings" -eq 0 ]; then
    result="nothing found"
  else
    result="FOUND $findings input(s) (exit $status): see build/fuzz/logs/$name.log"
  fi
  printf '%-20s %12s executions in %6s s: %s\n' "$name" "${executions:-?}" "${seconds:-?}" "$result"
  [ "$result" = "nothing found" ]
  exit
fi

bash scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzzers
if [ "$#" -gt 0 ]; then
  names=("$@")
else
  names=()
  for fuzzer in build/fuzz/tests/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] && names+=("$(basename "$fuzzer")")
  done
fi
echo "== $runs executions per fuzzer, $jobs at once: ${names[*]}"
printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash "$0" --one {}
