#!/usr/bin/env bash
# Plays one scenario in a fresh game folder: the stand-in game, engine and pak, and the plug-in.
#   run-scenario.sh <build/game> <scenario.lua> <folder to play in>
# PAK_DIR: a pak folder to install as Mods/minimap/ instead of the stand-in pak.
# SESSION: the session the pak bench's scenario plays (default: the demo's).
# SCENARIO_FILES: more files to put beside the game, separated by spaces.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$1 scenario=$2 folder=$3
rm -rf "$folder"
mkdir -p "$folder/Mods/minimap"
cp "$bin/game.exe" "$bin/QZGame.dll" "$bin/DARIDodadir.asi" "$folder/"
if [ -n "${PAK_DIR:-}" ]; then
  cp -r "$PAK_DIR/." "$folder/Mods/minimap/"
else
  cp "$root/host/pak/init.lua" "$folder/Mods/minimap/init.lua"
fi
cp "$root/tests/e2e/lib/"*.lua "$root/host/demo/"*.lua "$folder/"
[ -z "${SESSION:-}" ] || cp "$SESSION" "$folder/session.lua"
for file in ${SCENARIO_FILES:-}; do cp "$file" "$folder/"; done
cp "$scenario" "$folder/scenario.lua"
cd "$folder"
"$root/scripts/wine-run" game.exe scenario.lua
status=$?
if [ $status -ne 0 ]; then
  echo "scenario exited with $status; folder kept at $folder"
fi
exit $status
