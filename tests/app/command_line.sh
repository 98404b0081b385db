#!/usr/bin/env bash
# The program's command line: --help and --version answer without a display or a
# window, and a bad option or seed ends the program with status 2 and a message,
# before Qt starts.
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
# An unknown option is told before Qt starts: with a display or without one.
check "unknown option" 2 "unknown option '--bogus'" env QT_QPA_PLATFORM=offscreen "$exe" --seed 5 --bogus
check "unknown option, no display" 2 "unknown option '--bogus'" "${nodisplay[@]}" --bogus
check "unknown option, default platform" 2 "unknown option '--bogus'" \
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$exe" --bogus
check "stray argument" 2 "unknown option 'scene'" "${nodisplay[@]}" scene
# Qt's own options pass, with their values, in the forms Qt takes; others do not.
for qt in "-platform offscreen" "--platform offscreen" "-qwindowtitle --x" "-reverse" "-widgetcount" \
          "-style=fusion" "--stylesheet /dev/null" "-display :9" "-geometry 10x10" "-nograb"; do
  # shellcheck disable=SC2086
  check "Qt's option $qt" 0 '^flockwork [0-9.]+$' "${nodisplay[@]}" $qt --version
done
for notqt in "-platform=offscreen" "-fn fixed" "-sync" "---style fusion"; do
  # shellcheck disable=SC2086
  check "not Qt's option $notqt" 2 "unknown option '${notqt%% *}'" "${nodisplay[@]}" $notqt --version
done
# Qt still takes what it is given: without a display, -platform offscreen starts the
# window, which then runs until it is ended.
check "Qt takes -platform" 124 '' env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= \
  timeout 3 "$exe" -platform offscreen --seed 1
# A headless run needs no display, whatever platform the environment names, and ends by itself.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
check "headless run without a display" 0 '^flockwork: 5 steps in [0-9.]+ s' \
  "${nodisplay[@]}" --headless --steps 5 --field 64x48 --save-agents "$tmp/a.txt" --picture "$tmp/a.png"
[ -s "$tmp/a.txt" ] && [ "$(head -c 4 "$tmp/a.png" | tail -c 3)" = PNG ] || { echo "FAIL headless outputs"; failures=$((failures + 1)); }
check "headless value out of range" 2 '--population must be from 3 to 1000000, not 2' \
  "${nodisplay[@]}" --headless --steps 5 --field 64x48 --population 2
check "headless unwritable output" 1 "Cannot save file \"$tmp/none/a.txt\"" \
  "${nodisplay[@]}" --headless --steps 5 --field 64x48 --save-agents "$tmp/none/a.txt"
# Mistakes are told before the first step: a run that would go on for ages ends at once.
touch "$tmp/file"
mkdir "$tmp/folder.png"
forever=("${nodisplay[@]}" --headless --steps 2000000000 --field 64x48)
for out in "--picture $tmp/none/a.png" "--save-agents $tmp/none/a.txt" "--picture $tmp/file/a.bmp" \
           "--save-agents $tmp/file/a.txt" "--metrics $tmp/none/m.csv" "--record $tmp/none/v.mkv" \
           "--picture $tmp/folder.png" "--midi $tmp/none/n.mid" "--save-scene $tmp/none/s.toml"; do
  # shellcheck disable=SC2086
  check "output into a missing folder: $out" 1 "\"${out#* }\"" timeout 10 "${forever[@]}" $out
done
check "picture of another kind" 2 "--picture needs a name ending in .png or .bmp, not '$tmp/end.jpg'" \
  "${nodisplay[@]}" --headless --steps 5 --picture "$tmp/end.jpg"
check "picture of a field too big to draw" 2 '--field must be at most 8192x8192 with a picture or video output, not 9000x100' \
  timeout 10 "${forever[@]}" --field 9000x100 --picture "$tmp/big.png"
for scene in "--population 99999999999 from 3 to 1000000" "--rule -99999999999999999999 from 0 to 21" \
             "--radius 2147483648 from 1 to 800" "--size -2147483649 from 1 to 80"; do
  set -- $scene
  check "$1 far out of range" 2 "$1 must be $3 $4 $5 $6, not $2\$" "${nodisplay[@]}" --headless --steps 5 $1 $2
done
set --
check "Qt's platform in a headless run" 0 '^flockwork: 5 steps' \
  "${nodisplay[@]}" --headless --steps 5 --field 64x48 -platform xcb --metrics "$tmp/m.csv"
check "window without a display" 1 'no display.*--headless' "${nodisplay[@]}" --seed 1
check "window on a display that is not there" 1 'no display.*--headless' \
  env -u WAYLAND_DISPLAY DISPLAY=:97 QT_QPA_PLATFORM= "$exe" --seed 1
check "headless run without outputs" 0 'nothing will be written' "${nodisplay[@]}" --headless --steps 5 --field 64x48
if "${nodisplay[@]}" --headless --steps 5 --field 64x48 --metrics "$tmp/m.csv" 2>&1 | grep -q 'nothing will be written'; then
  echo "FAIL a run with an output says nothing will be written"; failures=$((failures + 1))
fi
# Asked to stop, a headless run ends its video so that it plays and says so; the window
# ends as by its own Exit.
"${nodisplay[@]}" --headless --steps 2000000000 --field 64x48 --record "$tmp/stopped.mp4" 2>"$tmp/stopped.err" &
run=$!
# Once it records: the file's header is written when the recording starts.
for _ in $(seq 100); do [ -s "$tmp/stopped.mp4" ] && break; sleep 0.2; done
kill -TERM $run
wait $run; rc=$?
if [ "$rc" != 143 ] || ! grep -q 'stopped by signal 15 after' "$tmp/stopped.err" || ! grep -q moov "$tmp/stopped.mp4"; then
  echo "FAIL headless run stopped by SIGTERM: status $rc"; cat "$tmp/stopped.err"; failures=$((failures + 1))
fi
# A stop in the middle of a step that would take minutes (500,000 agents that each see
# all the others) ends the run at once, with the measures of the steps before it whole.
"${nodisplay[@]}" --headless --steps 3 --field 400x400 --population 500000 --radius 800 \
  --metrics "$tmp/long.csv" --save-agents "$tmp/long.txt" 2>"$tmp/long.err" &
run=$!
# Once it steps: the measures' temporary file is made just before the first step.
for _ in $(seq 100); do compgen -G "$tmp/long.csv.*" >/dev/null && break; sleep 0.2; done
sleep 1
kill -TERM $run
( sleep 30; kill -KILL $run 2>/dev/null ) & watchdog=$!
wait $run; rc=$?
kill $watchdog 2>/dev/null
if [ "$rc" != 143 ] || [ "$(wc -l <"$tmp/long.csv")" != 1 ] || [ -e "$tmp/long.txt" ] \
   || ! grep -q 'middle of step 1: the agent file is not written' "$tmp/long.err"; then
  echo "FAIL stopped inside a long step: status $rc"; cat "$tmp/long.err"; failures=$((failures + 1))
fi
check "window ended by SIGTERM" 0 '' env -u DISPLAY QT_QPA_PLATFORM=offscreen timeout --preserve-status 5 "$exe" --seed 1
[ "$failures" = 0 ] && echo "command line passed"
exit $((failures > 0))
