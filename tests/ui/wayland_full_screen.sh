#!/usr/bin/env bash
# Starts the real program on Qt's Wayland plugin under weston (headless backend, desktop
# shell with its panel along the top) and looks at the output: the field must cover it
# all, from the first row to the last, with no row of the shell's panel or its wallpaper.
set -u
exe=$1
fail() { echo "FAIL $*"; exit 1; }
command -v weston >/dev/null && command -v weston-screenshooter >/dev/null || fail "weston is not installed"
[ -n "$(find /usr/lib -path '*qt6/plugins/platforms/libqwayland-generic.so' -print -quit)" ] \
  || fail "Qt's Wayland plugin (qt6-wayland) is not installed"

# weston wants its runtime folder to be the user's own and closed to others.
runtime=$(mktemp -d)
chmod 0700 "$runtime"
weston_pid="" program_pid=""
cleanup() {
  # FLOCKWORK_SHOT=file.png keeps the last screenshot to look at.
  [ -n "${FLOCKWORK_SHOT:-}" ] && [ -s "$runtime/shot.png" ] && cp "$runtime/shot.png" "$FLOCKWORK_SHOT"
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=flockwork-test
unset DISPLAY
# --debug lets weston-screenshooter take the output.
weston --backend=headless-backend.so --use-pixman --width=1920 --height=1080 --socket="$WAYLAND_DISPLAY" \
  --idle-time=0 --debug >"$runtime/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do [ -S "$runtime/$WAYLAND_DISPLAY" ] && break; sleep 0.1; done
[ -S "$runtime/$WAYLAND_DISPLAY" ] || { cat "$runtime/weston.log"; fail "weston did not start"; }

QT_QPA_PLATFORM=wayland "$exe" --seed 7 >"$runtime/program.log" 2>&1 &
program_pid=$!
# Right of the control panel the field is black with coloured agents; the shell's panel
# and wallpaper are grey. Shot until the agents show, then every row must be mostly black.
shot=$runtime/shot.png
for _ in $(seq 60); do
  sleep 0.5
  kill -0 "$program_pid" 2>/dev/null || { cat "$runtime/program.log"; fail "the program ended"; }
  rm -f "$runtime"/wayland-screenshot-*.png
  (cd "$runtime" && timeout 20 weston-screenshooter >/dev/null 2>&1) || continue
  mv "$runtime"/wayland-screenshot-*.png "$shot" 2>/dev/null || continue
  field=(convert "$shot" -crop 920x1080+1000+0 +repage)
  coloured=$("${field[@]}" -colorspace HSL -channel G -separate +channel -threshold 30% -format '%[fx:mean*w*h]' info:)
  awk -v c="$coloured" 'BEGIN { exit !(c > 200) }' && break
done
[ -s "$shot" ] || fail "no screenshot"
size=$(identify -format '%wx%h' "$shot")
[ "$size" = 1920x1080 ] || fail "the output is $size, not 1920x1080"
# The share of black pixels in each row, the least of them; and the rows with less than half.
rows=$(convert "$shot" -crop 920x1080+1000+0 +repage -fx 'max(r,max(g,b)) < 0.02' -scale '1x1080!' \
  -depth 16 txt:- | awk -F'[,:() ]+' 'NR > 1 && $5 / 65535 < 0.5 { print $2 }' | tr '\n' ' ')
[ -z "$rows" ] || fail "rows of the output that are not the field: $rows"
echo "wayland full screen passed: the field covers the 1920x1080 output"
