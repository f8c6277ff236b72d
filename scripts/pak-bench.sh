#!/usr/bin/env bash
# Plays a pak against the real plug-in in the stand-in game and says what it received, what
# it raised and how long each of its functions took on the game's thread; draws the minimap
# from what it received.
#   scripts/pak-bench.sh PAK_FOLDER [SESSION.lua]
# PAK_FOLDER holds the pak's init.lua (installed as Mods/minimap/); SESSION.lua is a session
# script of the stand-in game's scenario API (host/README.md), by default the demo's
# (host/demo/session.lua). The report and the pictures go into build/pak-bench/<pak name>/.
# Exits 0 when the session played to its end, whatever the pak did. NO_BUILD=1 skips the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -f "$1/init.lua" ]; then
  echo "usage: scripts/pak-bench.sh PAK_FOLDER [SESSION.lua]   (PAK_FOLDER holds the pak's init.lua)" >&2
  exit 2
fi
pak=$(cd "$1" && pwd)
session=$(realpath "${2:-$root/host/demo/session.lua}")
[ "${NO_BUILD:-0}" = 1 ] || "$root/scripts/build.sh" >/dev/null
build="${BUILD_DIR:-$root/build}"
folder="$build/pak-bench/$(basename "$pak")"
echo "Playing $pak through $session"
status=0
"$root/scripts/lib/play-session.sh" "$pak" "$session" "$folder" || status=$?
echo
[ ! -f "$folder/report.txt" ] || cat "$folder/report.txt"
echo
echo "Report and pictures: $folder"
echo "  report.txt, minimap.svg, minimap.png, daridodadir_asi.log (the plug-in's log)"
if [ $status -ne 0 ]; then
  echo "The session did not play to its end (the game exited with $status): see above." >&2
fi
exit $status
