#!/bin/sh
# check_install.sh BUILD_DIR EXPECTED: `cmake --install` of BUILD_DIR into a
# fresh prefix puts exactly the files listed in EXPECTED there (paths below
# the prefix, sorted), and what it installed works on its own: both programs
# answer --help, the installed sample model dumps like its text, the manual
# pages open, and iicadj started (in tmux, where it is installed) in a copy
# of the sample's work folder loads the model.
set -u
build=$1
expected=$2
cmake=${CMAKE:-cmake}
tmp=$(mktemp -d)
trap 'tmux -L "iicadj-install-$$" kill-server 2>/dev/null; rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
status=0
fail() { echo "$*"; status=1; }

"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; echo "cmake --install failed"; exit 1; }
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$tmp/installed"
LC_ALL=C sort "$expected" >"$tmp/expected"
diff -u "$tmp/expected" "$tmp/installed" || fail "installed files differ from $expected (- expected, + installed)"

"$prefix/bin/iicadj" --help | grep -q -- '--lpt' || fail "installed iicadj --help does not answer"
"$prefix/bin/iicadj-model" --help | grep -q 'iicadj-model build' ||
    fail "installed iicadj-model --help does not answer"
"$prefix/bin/iicadj-model" build "$prefix/share/iicadj/CM1795.txt" "$tmp/rebuilt.SFD" &&
    cmp -s "$tmp/rebuilt.SFD" "$prefix/share/iicadj/CM1795.SFD" ||
    fail "the installed sample model is not the one its text describes"
if command -v man >/dev/null 2>&1; then
    for page in iicadj iicadj-model; do
        MANPATH=$prefix/share/man man -P cat "$page" 2>/dev/null | grep -q "^NAME" ||
            fail "man $page does not find the installed page"
    done
fi

if command -v tmux >/dev/null 2>&1; then
    work=$tmp/work
    mkdir "$work"
    cp "$prefix/share/iicadj/CM1795.SFD" "$prefix/share/iicadj/MNT.WRK" "$work"
    t="tmux -L iicadj-install-$$ -f /dev/null"
    $t new-session -d -x 80 -y 25 "cd '$work' && TERM=screen '$prefix/bin/iicadj'; sleep 600"
    found=no
    for _ in $(seq 200); do
        if $t capture-pane -p 2>/dev/null | grep -q 'PROGRAM :.*CM1795.DAT'; then found=yes; break; fi
        sleep 0.05
    done
    [ $found = yes ] || fail "the installed iicadj did not show the sample model:
$($t capture-pane -p 2>/dev/null)"
else
    echo "tmux is not installed: the installed program is not started"
fi
exit $status
