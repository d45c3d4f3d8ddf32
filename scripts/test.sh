#!/usr/bin/env bash
# Installs what is missing, builds the release and the sanitizer builds with
# warnings as errors, runs every test in both, then each test binary once
# more in shuffled order (so a test that leaks state into another fails),
# builds and checks the Debian package, then runs each fuzzer briefly.
# IICADJ_SHUFFLE_SEED=N repeats a shuffled order.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
jobs=$(nproc)
seed=${IICADJ_SHUFFLE_SEED:-$((RANDOM % 100000 + 1))}
for preset in ci-release ci-sanitize; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  echo "== $preset, each test binary shuffled with seed $seed"
  # The log's tests need their PostgreSQL server, which CTest starts and
  # stops around them; here it is started for the loop.
  server="build/$preset/tests/log/server"
  bash scripts/pg-test-server.sh start "$server"
  trap 'bash scripts/pg-test-server.sh stop "$server"' EXIT
  for binary in $(find "build/$preset/tests" -type f -name '*_tests' -perm -u+x | sort); do
    # Each binary runs where CTest runs its cases: in its own folder.
    if ! log=$(cd "$(dirname "$binary")" && "./$(basename "$binary")" --gtest_shuffle \
               --gtest_random_seed="$seed" --gtest_brief=1 2>&1); then
      printf '%s\n' "$log" >&2
      echo "$binary fails in shuffled order: IICADJ_SHUFFLE_SEED=$seed bash scripts/test.sh" >&2
      exit 1
    fi
  done
  bash scripts/pg-test-server.sh stop "$server"
  trap - EXIT
done

# The Debian package: its fields and files, and an install and removal on
# this machine where that is allowed (see the script).
echo "== package"
JOBS=$jobs bash scripts/package.sh

# A short deterministic run of every fuzzer (libFuzzer, clang), as a smoke
# test.
echo "== fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzzers
# The code under test carries libFuzzer's coverage counters, not only the
# drivers: without them the fuzzers would get no feedback from it.
for library in build/fuzz/src/libiicadj_*.a build/fuzz/tools/libiicadj_model_text.a; do
  if ! nm "$library" 2>/dev/null | grep -c __sanitizer_cov_8bit_counters_init >/dev/null; then
    echo "$library has no coverage counters: the fuzz preset must instrument it" >&2
    exit 1
  fi
done
# Each starts from its seeds in tests/fuzz/corpus (only read) and a fresh
# working corpus, so the run is the same every time; scripts/fuzz-long.sh is
# the long run.
for fuzzer in build/fuzz/tests/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  rm -rf "build/fuzz/short/$name" && mkdir -p "build/fuzz/short/$name"
  seeds=()
  [ -d "tests/fuzz/corpus/$name" ] && seeds=("$PWD/tests/fuzz/corpus/$name")
  # Absolute paths: a fuzzer may change its current directory.
  "$fuzzer" -seed=1 -runs=200000 -max_total_time=20 "$PWD/build/fuzz/short/$name" "${seeds[@]}" \
    2>&1 | tail -n 1
done
