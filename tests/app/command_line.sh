#!/usr/bin/env bash
# The program's command line: --help and --version answer without a display or a
# window, and a bad option or seed ends the program with status 2 and a message.
set -u
exe=$1
failures=0
check() { # what, expected status, expected text (grep -E), command...
  local what=$1 status=$2 pattern=$3
  shift 3
  local out rc
  out=$("$@" 2>&1); rc=$?
  if [ "$rc" != "$status" ] || ! grep -Eq -- "$pattern" <<<"$out"; then
    echo "FAIL $what: status $rc (want $status), output:"; echo "$out"
    failures=$((failures + 1))
  fi
}
# No display at all: a program that opened one would fail here.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$exe")
check "help" 0 '--seed N' "${nodisplay[@]}" --help
check "version" 0 '^flockwork [0-9]+\.[0-9]+\.[0-9]+$' "${nodisplay[@]}" --version
check "seed that is no number" 2 "--seed needs a whole number.*'x'" "${nodisplay[@]}" --seed x
check "seed beyond 32 bits" 2 "--seed needs a whole number" "${nodisplay[@]}" --seed=4294967296
check "seed without a value" 2 "--seed needs a whole number" "${nodisplay[@]}" --seed
check "unknown option" 2 "unknown option '--bogus'" env QT_QPA_PLATFORM=offscreen "$exe" --seed 5 --bogus
[ "$failures" = 0 ] && echo "command line passed"
exit $((failures > 0))
