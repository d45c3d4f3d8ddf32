#!/usr/bin/env bash
# Takes the guide's screen captures from the program itself: iicadj runs on
# the simulated monitor with the sample model in tmux at 80x25, is driven with
# keys, and each screen is read back with capture-pane and written between
# the markers in doc/GUIDE.md
#   <!-- capture:NAME -->  ...  <!-- /capture -->
# A screen that does not appear leaves its block as it was and makes the
# script fail. IICADJ=path/to/iicadj uses that binary instead of building the
# release preset.
set -euo pipefail
cd "$(dirname "$0")/.."
guide=doc/GUIDE.md

if [ -z "${IICADJ:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc)" >/dev/null
  IICADJ=$PWD/build/release/iicadj
  demo=build/release/demo
else
  IICADJ=$(realpath "$IICADJ")
  demo=$(dirname "$IICADJ")/demo
fi
command -v tmux >/dev/null || { echo "captures.sh: tmux is not installed" >&2; exit 1; }

tmp=$(mktemp -d)
socket="iicadj-captures-$$"
t() { env -u TMUX tmux -L "$socket" -f /dev/null "$@"; }
trap 't kill-server 2>/dev/null || true; rm -rf "$tmp"' EXIT
cp "$demo/CM1795.SFD" "$demo/MNT.WRK" "$tmp/"

# Waits up to 10 s for TEXT on the screen.
wait_for() {
  for _ in $(seq 200); do
    t capture-pane -p | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  return 1
}

declare -A captured
failed=0
# capture NAME TEXT: the screen once TEXT shows, kept as NAME.
capture() {
  if wait_for "$2"; then
    sleep 0.2  # the rest of the screen is drawn in the same pass; let it settle
    t capture-pane -p >"$tmp/$1.txt"
    captured[$1]=yes
  else
    echo "captures.sh: the $1 screen did not appear (no \"$2\")" >&2
    t capture-pane -p >&2
    failed=1
  fi
}

t new-session -d -x 80 -y 25 \
  "cd '$tmp' && env -u NO_COLOR -u COLORTERM TERM=screen '$IICADJ'; sleep 600"

# The main screen: the menu bar right after start-up.
capture main "MENU Select"

# The geometry screen: DIST. ADJ (hot key d), FOS. ADJ (f), mode 1 (the
# default, Enter).
t send-keys d
wait_for "FOS.  ADJ" && t send-keys f
if wait_for "Input Mode NO."; then t send-keys Enter; fi
capture geometry "FOS  ADJUSTMENT"

# Writes each capture into its block in the guide, as a text block.
for name in "${!captured[@]}"; do
  if ! awk -v name="$name" -v file="$tmp/$name.txt" '
      $0 == "<!-- capture:" name " -->" {
        print; print "```text"
        while ((getline line < file) > 0) { sub(/ +$/, "", line); print line }
        print "```"; skipping = 1; found = 1; next
      }
      skipping && $0 == "<!-- /capture -->" { skipping = 0 }
      !skipping { print }
      END { exit found ? 0 : 3 }' "$guide" >"$tmp/guide.md"; then
    echo "captures.sh: $guide has no block for the $name screen" >&2
    failed=1
    continue
  fi
  cat "$tmp/guide.md" >"$guide"
  echo "captures.sh: the $name screen is in $guide"
done
exit $failed
