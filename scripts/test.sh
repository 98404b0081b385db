#!/usr/bin/env bash
# Set-up, Release build into build/, every test through ctest; then the
# determinism test again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
(cd build && ctest --output-on-failure -j2)
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DFLOCKWORK_SANITIZE=ON -DFLOCKWORK_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$(nproc)" --target core_tests
(cd build-sanitize && ctest --output-on-failure -R 'Determinism|CountersWrap')
