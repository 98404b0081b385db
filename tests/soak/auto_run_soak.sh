#!/usr/bin/env bash
# Runs the auto-run show (or the orbit show) of the real program on a virtual display
# for a long time with every show interval divided, so that a sanitizer build sees
# hours of random changes in minutes. Records resident memory every 30 s, a picture
# every few minutes with how much of the screen changed since the last one, and any
# sanitizer report. Not part of ctest: it takes as long as it is told to.
#
#   auto_run_soak.sh EXE MINUTES show|orbit OUTDIR [DIVISOR]
set -u
exe=$1 minutes=$2 mode=$3 out=$4 divisor=${5:-20}
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.txt "$out"/sanitizer* "$out"/program.log

disp=
for n in $(seq 150 199); do
  [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || { disp=$n; break; }
done
[ -n "$disp" ] || { echo "no free display number"; exit 2; }
Xvfb ":$disp" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
export DISPLAY=":$disp"
sleep 2

export FLOCKWORK_TEST_TIMER_DIVISOR=$divisor
export ASAN_OPTIONS=detect_leaks=0:log_path=$out/sanitizer
export UBSAN_OPTIONS=print_stacktrace=1:log_path=$out/sanitizer
nice -n 5 "$exe" >"$out/program.log" 2>&1 &
pid=$!
sleep 8

# Two page steps down the speed slider: 20 ms between steps, to leave the machine some room.
xdotool mousemove 150 135 click 1
sleep 1
xdotool click 1
sleep 1
if [ "$mode" = orbit ]; then
  xdotool mousemove 625 499 click 1   # "18 Orbit 1 Sun"
  sleep 1
fi
xdotool mousemove 283 315 click 1     # " Auto Run " "On"
sleep 2
if [ "$mode" = orbit ]; then
  # The orbit show leaves the panel up; a wheel-click on the field puts it away.
  xdotool mousemove 1200 700 click 2
fi
sleep 5

# A colour change, a refresh or a smaller population leaves the display black until
# the next copy, one step later; a slow sanitizer step makes that long enough to be
# caught. Of three pictures half a second apart, keep the one with most lit pixels.
lit() { convert "$1" -format '%[fx:mean]' info:; }
shot() {
  local best=-1 i m
  for i in 1 2 3; do
    import -window root "$out/try.png" 2>/dev/null
    m=$(lit "$out/try.png")
    if awk -v m="$m" -v b="$best" 'BEGIN { exit !(m > b) }'; then best=$m; mv "$out/try.png" "$out/$1.png"; fi
    sleep 0.5
  done
  rm -f "$out/try.png"
}
shot start
prev=start
start=$(date +%s)
end=$((start + minutes * 60))
next_shot=$((start + 150))
echo "seconds rss_kb single_shot_mean_lit" >"$out/rss.txt"
while [ "$(date +%s)" -lt "$end" ]; do
  kill -0 $pid 2>/dev/null || break
  now=$(date +%s)
  import -window root "$out/sample.png" 2>/dev/null
  echo "$((now - start)) $(ps -o rss= -p $pid | tr -d ' ') $(lit "$out/sample.png")" >>"$out/rss.txt"
  if [ "$now" -ge "$next_shot" ]; then
    name=t$((now - start))
    shot "$name"
    changed=$(compare -metric AE "$out/$prev.png" "$out/$name.png" null: 2>&1)
    echo "$prev -> $name: $changed pixels changed" >>"$out/changes.txt"
    prev=$name
    next_shot=$((now + 150))
  fi
  sleep 30
done
rm -f "$out/sample.png"
alive=0
kill -0 $pid 2>/dev/null && alive=1
shot end
changed=$(compare -metric AE "$out/start.png" "$out/end.png" null: 2>&1)
echo "start -> end: $changed pixels changed" >>"$out/changes.txt"
kill $pid 2>/dev/null
wait $pid 2>/dev/null
kill $xpid 2>/dev/null
wait $xpid 2>/dev/null

echo "alive at the end: $alive" | tee "$out/result.txt"
if ls "$out"/sanitizer* >/dev/null 2>&1; then
  echo "sanitizer reports:" | tee -a "$out/result.txt"
  cat "$out"/sanitizer* | head -60 | tee -a "$out/result.txt"
else
  echo "no sanitizer report" | tee -a "$out/result.txt"
fi
awk 'NR == 2 { first = $2 } NR > 1 { last = $2; if ($2 > max) max = $2; n++; if ($3 == 0) black++ }
     END { print "rss first " first " kB, last " last " kB, max " max " kB; " black + 0 " of " n " single samples black" }' "$out/rss.txt" |
  tee -a "$out/result.txt"
[ "$alive" = 1 ] && ! ls "$out"/sanitizer* >/dev/null 2>&1
