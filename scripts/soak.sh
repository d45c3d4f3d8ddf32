#!/usr/bin/env bash
# The soak run: a million random key values (or IICADJ_SOAK_KEYS) through the
# whole program in-process, on the virtual clock and the simulated monitor
# with and without its faults, in the sanitizer build (ASan, UBSan). The seed
# is IICADJ_SOAK_SEED (1795 unless given). It prints its figures: keys, runs
# of the program, the most time and port accesses between two reads of the
# keyboard, how often each screen ran. The test command runs the same test
# with 20,000 keys.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
jobs=${JOBS:-4}
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs" --target reliability_tests
cd build/sanitize/tests/reliability
IICADJ_SOAK_KEYS=${IICADJ_SOAK_KEYS:-1000000} ./reliability_tests --gtest_filter='Soak.*'
