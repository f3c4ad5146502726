#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test through CTest
# (C++ suites, front-end unit tests and browser tests).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
cd "${TOLVANE_BUILD_DIR:-$here/build}"
ctest --output-on-failure -j "$(nproc)" "$@"
