#!/usr/bin/env bash
# Plays a session with a pak in a fresh game folder, the pak watch on, its stages shown as
# it goes; leaves report.txt, summary.txt, minimap.svg and minimap.png in the folder.
#   play-session.sh <pak folder> <session.lua> <folder>
# Exits with the game's status: 0 when the session played to its end.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
pak=$1 session=$2 folder=$3
build="${BUILD_DIR:-$root/build}"
export WINEPREFIX="${WINEPREFIX:-$root/.deps/wineprefix}" WINEDEBUG=-all
PAK_DIR="$pak" SESSION="$session" "$root/scripts/run-scenario.sh" "$build/game" "$root/host/demo/bench.lua" "$folder" \
  | python3 "$root/scripts/lib/stages.py"
status=${PIPESTATUS[0]}
if [ -f "$folder/minimap.svg" ] && ! rsvg-convert "$folder/minimap.svg" -o "$folder/minimap.png"; then
  echo "rsvg-convert could not draw $folder/minimap.png"
fi
exit "$status"
