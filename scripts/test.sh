#!/usr/bin/env bash
# Builds everything and runs every test (unit and end-to-end) under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
build="${BUILD_DIR:-$root/build}"
export WINEPREFIX="${WINEPREFIX:-$root/.deps/wineprefix}" WINEDEBUG=-all
# One Wine server for the whole run: a server per test process keeps CTest's pipe open.
# A server already running for this prefix is used as it is, and left running.
started_server=0
wineserver -p >/dev/null 2>&1 </dev/null && started_server=1
# Wine's own services start with the first program; let them start here, not
# inside a test whose output pipe they would then hold open.
wine cmd /c exit >/dev/null 2>&1 </dev/null || true
[ $started_server -eq 0 ] || trap 'wineserver -k 2>/dev/null || true' EXIT
cd "$build"
ctest --output-on-failure -j"${TEST_JOBS:-8}" "$@"
