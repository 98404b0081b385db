#!/usr/bin/env bash
# Set-up, Release build into build/, every test through ctest (the Python module's and
# the example notebook's among them), the sound tests again
# under each of Debian's General MIDI soundfonts; then the
# determinism and counter-wrap tests and a small experiment with its collect again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the drawing and display tests
# under ThreadSanitizer.
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
(cd build && ctest --output-on-failure -j2)
# The sound tests again under each General MIDI soundfont Debian offers, whichever this
# system chose: the program plays whatever default-GM.sf2 names.
for soundfont in /usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2; do
  (cd build && FLOCKWORK_TEST_SOUNDFONT=$soundfont ctest --output-on-failure --no-tests=error -j2 \
    -R '^(SoftSynth|FilmSound)\.')
done
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DFLOCKWORK_SANITIZE=ON -DFLOCKWORK_BENCH=OFF -DFLOCKWORK_PYTHON=OFF >/dev/null
cmake --build build-sanitize -j"$(nproc)" --target core_tests flockwork
(cd build-sanitize && ctest --output-on-failure --no-tests=error -R 'Determinism|CountersWrap|^experiment_small$')
# The drawing thread and the display that reads its pixels, and the video encoder's
# thread that reads the frames (recorded from the window too), under ThreadSanitizer.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFLOCKWORK_TSAN=ON -DFLOCKWORK_BENCH=OFF -DFLOCKWORK_PYTHON=OFF >/dev/null
cmake --build build-tsan -j"$(nproc)" --target core_tests ui_tests media_tests
(cd build-tsan && TSAN_OPTIONS="suppressions=$PWD/../tests/tsan.supp" ctest --output-on-failure --no-tests=error -j2 \
  -R '^(CanvasRaster|ChangedTiles|Frame|Glyphs|Erase|Canvas|Bitmap|Display|Sweep|Collective|Recording|VideoEncoder|Formats/VideoEncoder[A-Za-z]+)\.')
