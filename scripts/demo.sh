#!/usr/bin/env bash
# Builds the plug-in and plays one whole session (about a minute) in the stand-in game under
# Wine, showing its stages as it goes; then prints the plug-in's log, what the pak received
# and the paths of the minimap pictures drawn from it.
#   scripts/demo.sh [--docs]   (--docs: also copy the picture to docs/minimap.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" >/dev/null
build="${BUILD_DIR:-$root/build}"
folder="$build/demo"
echo "Playing one session in the stand-in game (about a minute: the plug-in's own 8 s and 10 s pauses are real)"
"$root/scripts/lib/play-session.sh" "$root/host/pak" "$root/host/demo/session.lua" "$folder"
echo
echo "--- the plug-in's log: $folder/daridodadir_asi.log"
cat "$folder/daridodadir_asi.log"
echo
cat "$folder/summary.txt"
echo
echo "The minimap as the pak received it:"
echo "  $folder/minimap.svg"
echo "  $folder/minimap.png"
if [ "${1:-}" = "--docs" ]; then
  cp "$folder/minimap.png" "$root/docs/minimap.png"
  echo "  copied to docs/minimap.png"
fi
