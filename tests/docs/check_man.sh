#!/bin/sh
# check_man.sh PAGE...: each manual page renders with groff (all warnings on)
# and with man-db without a single warning, has the sections a page needs,
# no placeholder left unfilled, and no line wider than an 80-column terminal.
# Exits 77 (skipped) where groff or man is not installed.
set -u
for tool in groff man; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
done
export LC_ALL=C.UTF-8 MANWIDTH=80
status=0
fail() { echo "$page: $*"; status=1; }
for page in "$@"; do
    [ -s "$page" ] || { fail "missing or empty"; continue; }
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "groff warns:
$warnings"
    warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns:
$warnings"
    text=$(man -P cat -l "$page" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
        printf '%s\n' "$text" | grep -qx "$section" || fail "no $section section"
    done
    if grep -n '@[A-Z_]*@' "$page"; then fail "placeholders left unfilled"; fi
    width=$(printf '%s\n' "$text" | wc -L)
    [ "$width" -le 80 ] || fail "a line is $width columns wide:
$(printf '%s\n' "$text" | grep -E '^.{81,}')"
done
exit $status
