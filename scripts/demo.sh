#!/usr/bin/env bash
# Builds the plug-in and plays a short session in the stand-in game under Wine, then
# prints the plug-in's log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" >/dev/null
build="${BUILD_DIR:-$root/build}"
folder="$build/demo"
export WINEPREFIX="${WINEPREFIX:-$root/.deps/wineprefix}" WINEDEBUG=-all
"$root/scripts/run-scenario.sh" "$build/game" "$root/host/demo/session.lua" "$folder"
echo "--- $folder/daridodadir_asi.log"
cat "$folder/daridodadir_asi.log"
