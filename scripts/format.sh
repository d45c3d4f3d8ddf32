#!/usr/bin/env bash
# Formats every C++ file of the tree (src/, tools/, tests/, bench/) with
# clang-format and the style in .clang-format.
#   format.sh          rewrites the files that differ
#   format.sh --check  changes nothing; lists the files that differ, with
#                      what clang-format would change, and fails if any does
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "format.sh: clang-format is not installed" >&2; exit 1; }
mapfile -t files < <(find src tools tests bench -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
[ ${#files[@]} -gt 0 ] || { echo "format.sh: no C++ files found" >&2; exit 1; }

if [ "${1:-}" = --check ]; then
  differ=0
  for file in "${files[@]}"; do
    if ! clang-format --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" -; then
      differ=$((differ + 1))
    fi
  done
  if [ $differ -gt 0 ]; then
    echo "format.sh: $differ of ${#files[@]} files differ from .clang-format's style: bash scripts/format.sh rewrites them" >&2
    exit 1
  fi
  echo "format.sh: all ${#files[@]} C++ files follow .clang-format"
else
  clang-format --style=file -i "${files[@]}"
fi
