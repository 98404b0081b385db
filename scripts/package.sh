#!/usr/bin/env bash
# Set-up, Release build into build/, then the Debian package flockwork_<version>_amd64.deb
# in build/: install it with  sudo apt install ./build/flockwork_<version>_amd64.deb
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
(cd build && cpack -G DEB)
