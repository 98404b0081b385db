#!/usr/bin/env bash
# Set-up, Release build into build/, then start the program.
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target flockwork
exec build/flockwork
