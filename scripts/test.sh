#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL, when
# set, hold the build and the tests to that many jobs (otherwise one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
cd build && ctest --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
