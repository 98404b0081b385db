#!/usr/bin/env bash
# Starts the real program on a virtual display, records a video and ends the program by a
# stop signal or Ctrl+Q: it ends within seconds. A recording with no frame in it leaves no
# file and its error is one line on stderr; an error box that is open when the signal comes
# (the video filled the file size limit while the flock ran) is cancelled.
set -u
exe=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=xcb

cat > "$out/case.sh" <<'SCRIPT'
# case.sh EXE DIR NAME HOW: HOW is "signal", "ctrl+q" or "box" (a stop signal while the
# error box of a recording that failed in a run is open).
exe=$1 dir=$2 name=$3 how=$4
video=$dir/$name
(
  # Less than a lossless frame of the field.
  [ "$how" = box ] && ulimit -f 64
  exec "$exe" --seed 3 2>"$dir/$name.err"
) & pid=$!
sleep 4
# "Record Video...": the popup menu's third entry from the end.
xdotool mousemove 1500 500 click 3
sleep 1
xdotool key Up Up Up Return
sleep 2
xdotool type --delay 20 "$video"
xdotool key Return
sleep 2
case $how in
  signal) kill -TERM $pid ;;
  ctrl+q) xdotool mousemove 1500 500 click 1; sleep 0.5; xdotool key ctrl+q ;;
  # The panel's "Run".
  box)
    xdotool mousemove 71 86 click 1
    for _ in $(seq 1 60); do xdotool search --name '^Error$' >/dev/null && break; sleep 0.5; done
    xdotool search --name '^Error$' >/dev/null || { echo "$how: no error box came"; kill -9 $pid; exit 1; }
    kill -TERM $pid ;;
esac
# The watchdog: a program that waits on a box is ended here and the case fails.
for _ in $(seq 1 30); do kill -0 $pid 2>/dev/null || break; sleep 0.5; done
if kill -0 $pid 2>/dev/null; then
  echo "$how: still running 15 s after it was told to end"
  kill -9 $pid
  exit 1
fi
wait $pid
status=$?
told=$(grep -c 'Cannot record video .*no frame was recorded' "$dir/$name.err")
echo "$how: status $status, the error told $told times on stderr"
[ "$status" = 0 ] || exit 1
if [ "$how" = box ]; then
  [ -s "$video" ] || { echo "$how: what was recorded before the error is gone"; exit 1; }
else
  [ ! -e "$video" ] || { echo "$how: the empty recording left a file"; exit 1; }
  [ "$told" = 1 ] || { cat "$dir/$name.err"; exit 1; }
fi
SCRIPT

xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  dir=$0 exe=$1
  bash "$dir/case.sh" "$exe" "$dir" a.webm signal &&
  bash "$dir/case.sh" "$exe" "$dir" b.mp4 ctrl+q &&
  bash "$dir/case.sh" "$exe" "$dir" c.mkv box
' "$out" "$exe" || exit 1
echo "closing waits on no dialog"
