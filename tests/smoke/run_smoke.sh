#!/usr/bin/env bash
# Starts the real program on a virtual display, takes a picture of the screen and
# checks that the window came up and drew coloured agents on black.
set -u
exe=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$0" & pid=$!
  sleep 4
  import -window root "$1/shot.png"
  alive=0; kill -0 $pid 2>/dev/null && alive=1
  kill $pid 2>/dev/null; wait $pid 2>/dev/null
  echo $alive > "$1/alive"
' "$exe" "$out"
[ "$(cat "$out/alive" 2>/dev/null)" = 1 ] || { echo "program was not running"; exit 1; }
[ -s "$out/shot.png" ] || { echo "no screenshot"; exit 1; }
# Coloured glyphs: pixels whose channels differ, outside the panel (right of x=1000).
coloured=$(convert "$out/shot.png" -crop 280x800+1000+0 +repage -fx '(abs(r-g)+abs(g-b)>0.2)?1:0' -format '%[fx:mean*w*h]' info:)
black=$(convert "$out/shot.png" -crop 280x800+1000+0 +repage -fx '(r+g+b<0.05)?1:0' -format '%[fx:mean]' info:)
echo "coloured pixels: $coloured, black fraction: $black"
awk -v c="$coloured" -v b="$black" 'BEGIN { exit !(c > 200 && b > 0.8) }' || { echo "no agents drawn on black"; exit 1; }
echo "smoke passed"
