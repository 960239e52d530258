#!/usr/bin/env bash
# Runs every test: installs what the build needs, builds with the ci preset (sanitizers, warnings
# as errors), runs the whole suite through CTest, then builds the fuzz targets with clang-19 and
# gives each a short bounded run on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake --preset ci >/dev/null
cmake --build --preset ci
ctest --preset ci | tee build/ci/ctest-summary.log
total=$(sed -n 's/.*tests failed out of \([0-9][0-9]*\).*/\1/p' build/ci/ctest-summary.log | tail -n 1)

if command -v clang++-19 >/dev/null 2>&1; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
  bash scripts/fuzz-smoke.sh build/fuzz
else
  echo "fuzz: clang++-19 not found, smoke run skipped"
fi

echo "tests: ${total:-0} passed, 0 failed"
