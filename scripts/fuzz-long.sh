#!/usr/bin/env bash
# The long fuzz run: every fuzzer of tests/fuzz (or those named on the command
# line, e.g. fuzz_user_input) for IICADJ_FUZZ_RUNS executions (10^7 by
# default), one fuzzer after the other, each in IICADJ_FUZZ_JOBS processes at
# once (4 by default) that share its corpus and split its executions. Each
# starts from the seed corpus in tests/fuzz/corpus/<fuzzer> and keeps what it
# finds new in build/fuzz/corpus/<fuzzer> (the seeds in the repository are
# only read). An input that fails is written to build/fuzz/findings/<fuzzer>/;
# the processes' output goes to build/fuzz/logs/<fuzzer>/. At the end one line
# per fuzzer: its executions, its time, and whether it found anything; the
# exit status is not 0 if any did.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD  # absolute paths: a fuzzer may change its current directory

runs=${IICADJ_FUZZ_RUNS:-10000000}
jobs=${IICADJ_FUZZ_JOBS:-4}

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
echo "== $runs executions per fuzzer in $jobs processes: ${names[*]}"

found=0
summary=()
for name in "${names[@]}"; do
  logs=$root/build/fuzz/logs/$name
  rm -rf "$logs"
  mkdir -p "$root/build/fuzz/corpus/$name" "$root/build/fuzz/findings/$name" "$logs"
  seeds=()
  [ -d "tests/fuzz/corpus/$name" ] && seeds=("$root/tests/fuzz/corpus/$name")
  start=$(date +%s)
  status=0
  # libFuzzer writes each job's output to fuzz-<job>.log in the current
  # directory; every job runs its share of the executions.
  (cd "$logs" && "$root/build/fuzz/tests/fuzz/$name" -jobs="$jobs" -workers="$jobs" \
    -runs=$(((runs + jobs - 1) / jobs)) -print_final_stats=1 \
    -artifact_prefix="$root/build/fuzz/findings/$name/" \
    "$root/build/fuzz/corpus/$name" "${seeds[@]}" >"$logs/main.log" 2>&1) || status=$?
  seconds=$(($(date +%s) - start))
  executions=$(cat "$logs"/fuzz-*.log 2>/dev/null |
               sed -n 's/^stat::number_of_executed_units: *//p' | awk '{n += $1} END {print n + 0}')
  findings=$(find "$root/build/fuzz/findings/$name" -type f | wc -l)
  if [ "$status" -eq 0 ] && [ "$findings" -eq 0 ] && ! grep -q "ERROR: libFuzzer" "$logs"/*.log; then
    result="nothing found"
  else
    result="FOUND $findings input(s) (exit $status): see $logs"
    found=1
  fi
  line=$(printf '%-20s %12s executions in %6s s: %s' "$name" "$executions" "$seconds" "$result")
  echo "$line"
  summary+=("$line")
done
echo "== summary"
printf '%s\n' "${summary[@]}"
exit "$found"
