#!/usr/bin/env bash
# The plug-in's folders include only what lies below them:
#   core <- bridge, markers, keys <- tick <- startup; hook stands apart, used by startup alone.
set -uo pipefail
src=$(cd "$(dirname "$0")/../../src" && pwd)
allowed() { # folder -> the folders it may include
  case $1 in
    core) echo "core" ;;
    bridge) echo "core bridge" ;;
    markers) echo "core markers" ;;
    keys) echo "core keys" ;;
    tick) echo "core bridge markers keys tick" ;;
    startup) echo "core bridge markers keys tick startup hook" ;;
    hook) echo "hook" ;;
    *) echo "" ;;
  esac
}
bad=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  may=" $(allowed "$folder") "
  if [ "$may" = "  " ]; then
    echo "src/$folder: a folder the layering does not know"
    bad=1
    continue
  fi
  while IFS= read -r hit; do
    file=${hit%%:*}
    included=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$hit")
    case "$may" in
      *" $included "*) ;;
      *) echo "${file#"$src"/} includes $included/, which lies above it or beside it"; bad=1 ;;
    esac
  done < <(grep -H -E '^\s*#include "[^/"]+/' "$dir"*.h "$dir"*.cpp 2>/dev/null)
done
[ $bad -eq 0 ] && echo "layers: every include points down"
exit $bad
