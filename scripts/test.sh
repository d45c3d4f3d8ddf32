#!/usr/bin/env bash
# Installs what is missing, checks the format of every C++ file, builds the
# release and the sanitizer builds with warnings as errors, runs every test
# in both, then each test binary once more in shuffled order (so a test that
# leaks state into another fails), builds and checks the Debian package,
# then runs each fuzzer briefly.
# IICADJ_SHUFFLE_SEED=N repeats a shuffled order; IICADJ_FUZZ_SHORT_RUNS=N
# sets the fuzzers' executions (20,000); JOBS=N builds and tests N at a time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
echo "== format"
bash scripts/format.sh --check
jobs=${JOBS:-$(nproc)}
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
    # Each binary runs where CTest runs its cases: in its own folder, and
    # stopped after the 300 s CTest gives each of them.
    status=0
    log=$(cd "$(dirname "$binary")" && timeout --kill-after=10 300 "./$(basename "$binary")" \
          --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1 2>&1) || status=$?
    if [ $status -ne 0 ]; then
      printf '%s\n' "$log" >&2
      if [ $status -eq 124 ] || [ $status -eq 137 ]; then echo "$binary did not end within 300 s" >&2; fi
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
# working corpus and makes a fixed number of executions from a fixed seed,
# so the same checkout gives the same run every time. The compares libFuzzer
# learns from include addresses, so it runs without address space
# randomisation (setarch -R) and with the same environment (env -i), which
# puts the stack in the same place; and it does not reload the corpus on a
# timer. The model file's
# fuzzer works on real files, whose inode numbers and times its compares
# see, so it learns nothing from compares here. scripts/fuzz-long.sh is the
# long run.
runs=${IICADJ_FUZZ_SHORT_RUNS:-20000}
for fuzzer in build/fuzz/tests/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  rm -rf "build/fuzz/short/$name" && mkdir -p "build/fuzz/short/$name"
  seeds=()
  [ -d "tests/fuzz/corpus/$name" ] && seeds=("$PWD/tests/fuzz/corpus/$name")
  options=(-seed=1 -runs="$runs" -reload=0)
  [ "$name" = fuzz_model_file ] && options+=(-use_cmp=0)
  # Absolute paths: a fuzzer may change its current directory. The time-out
  # only stops a fuzzer that hangs; it is not the bound of the run.
  status=0
  log=$(timeout --kill-after=10 600 env -i PATH=/usr/bin:/bin setarch "$(uname -m)" -R \
        "$fuzzer" "${options[@]}" "$PWD/build/fuzz/short/$name" "${seeds[@]}" 2>&1) || status=$?
  if [ $status -ne 0 ]; then
    printf '%s\n' "$log" | tail -n 40 >&2
    echo "$name failed (status $status) in its short run" >&2
    exit 1
  fi
  # What the run found, the same every time (its speed left out).
  printf '%s\n' "$log" | grep -E '^#[0-9]+[[:space:]]+DONE' | sed -E "s/^/$name: /; s/ +exec\/s:.*//"
done
