#!/usr/bin/env bash
# Starts the real program on a virtual display and looks at the screen: the window
# comes up and draws coloured agents on black; started again with the same --seed
# it shows the same scene, and with another seed a different one.
set -u
exe=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The program must draw on the virtual X display, whatever platform the test run
# chose for its other tests (QT_QPA_PLATFORM=offscreen draws nowhere to be seen).
export QT_QPA_PLATFORM=xcb

cat > "$out/shoot.sh" <<'SCRIPT'
# shoot.sh EXE SEED PNG: starts the program, polls the screen until agents show
# (at most 60 s), keeps that picture and ends the program. Status 0 when seen.
exe=$1 seed=$2 png=$3
"$exe" --seed "$seed" & pid=$!
seen=1
for _ in $(seq 1 120); do
  sleep 0.5
  kill -0 $pid 2>/dev/null || { echo "program ended early"; break; }
  import -window root "$png.tmp.png" 2>/dev/null || continue
  # Outside the panel (right of x = 1000): coloured glyphs (saturated pixels) on a
  # mostly black field.
  field=(convert "$png.tmp.png" -crop 280x800+1000+0 +repage)
  coloured=$("${field[@]}" -colorspace HSL -channel G -separate +channel -threshold 30% -format '%[fx:mean*w*h]' info:)
  black=$("${field[@]}" -colorspace Gray -threshold 5% -negate -format '%[fx:mean]' info:)
  if awk -v c="$coloured" -v b="$black" 'BEGIN { exit !(c > 200 && b > 0.8) }'; then
    echo "seed $seed: coloured pixels $coloured, black fraction $black"
    mv "$png.tmp.png" "$png"
    seen=0
    break
  fi
done
kill $pid 2>/dev/null; wait $pid 2>/dev/null
exit $seen
SCRIPT

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  dir=$0 exe=$1
  for run in "7 a" "7 b" "8 c"; do
    set -- $run
    bash "$dir/shoot.sh" "$exe" "$1" "$dir/$2.png" || { echo "no agents drawn on black (seed $1)"; exit 1; }
  done
' "$out" "$exe" || exit 1

# The field outside the panel: the same seed gives the same scene.
field() { convert "$1" -crop 280x800+1000+0 +repage "$1.field.png"; echo "$1.field.png"; }
same=$(compare -metric AE "$(field "$out/a.png")" "$(field "$out/b.png")" null: 2>&1)
other=$(compare -metric AE "$out/a.png.field.png" "$(field "$out/c.png")" null: 2>&1)
echo "pixels differing, same seed: $same, other seed: $other"
[ "$same" = 0 ] || { echo "the same seed drew another scene"; exit 1; }
[ "$other" != 0 ] || { echo "another seed drew the same scene"; exit 1; }
echo "smoke passed"
