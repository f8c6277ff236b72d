#!/usr/bin/env bash
# One pak bench run as a test: scripts/pak-bench.sh must end with 0 (the session played to
# its end), leave its report and both pictures, and its output must hold every line of the
# expectation file ("!" in front: must not hold it). Extra files to check in the report
# folder: lines "file <name>: <text>" in the expectation file.
#   bench_test.sh <pak folder> <expectations> [session.lua]
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
pak=$1 expect=$2 session=${3:-}
output=$(NO_BUILD=1 "$root/scripts/pak-bench.sh" "$pak" ${session:+"$session"} 2>&1)
status=$?
echo "$output"
folder="${BUILD_DIR:-$root/build}/pak-bench/$(basename "$pak")"
failed=0
fail() { echo "FAILED: $*"; failed=1; }
[ $status -eq 0 ] || fail "pak-bench.sh exited with $status"
grep -qF "=== scenario.lua played to its end ===" <<<"$output" || fail "the game did not play the session to its end"
grep -qF "Report and pictures: $folder" <<<"$output" || fail "the report folder's path was not printed"
for f in report.txt minimap.svg minimap.png; do [ -s "$folder/$f" ] || fail "no $f in $folder"; done
while IFS= read -r line; do
  case "$line" in
    ''|'#'*) ;;
    'file '*)
      name=${line#file }; name=${name%%: *}; text=${line#*: }
      grep -qF -- "$text" "$folder/$name" 2>/dev/null || fail "$name does not hold: $text" ;;
    '!'*) ! grep -qF -- "${line#!}" <<<"$output" || fail "the output holds: ${line#!}" ;;
    *) grep -qF -- "$line" <<<"$output" || fail "the output lacks: $line" ;;
  esac
done <"$expect"
[ $failed -eq 0 ] && echo "=== pak bench test passed ==="
exit $failed
