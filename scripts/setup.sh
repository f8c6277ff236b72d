#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine and fetches the
# Debian sources it builds (Lua 5.1, Zydis, Google Benchmark). Safe to run again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/.deps"
mkdir -p "$deps/src"

as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"

packages=(g++-mingw-w64-x86-64-posix wine wine64 cmake make libzycore-dev googletest dpkg-dev python3 file librsvg2-bin fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Source packages need a deb-src entry beside the binary one.
src_list=/etc/apt/sources.list.d/daridodadir-src.sources
fresh_src=0
if [ ! -f "$src_list" ]; then
  base=$(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v daridodadir | head -n1 || true)
  if [ -n "$base" ]; then
    sed 's/^Types:.*/Types: deb-src/' "$base" | $as_root tee "$src_list" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    printf 'Types: deb-src\n' | $as_root tee "$src_list" >/dev/null
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $as_root tee /etc/apt/sources.list.d/daridodadir-src.list >/dev/null
    $as_root rm -f "$src_list"; $as_root touch "$src_list.done"
  fi
  fresh_src=1
fi
if [ ${#missing[@]} -gt 0 ] || [ $fresh_src -eq 1 ] || [ ! -d "$deps/src/lua" ] || [ ! -d "$deps/src/zydis" ] || [ ! -d "$deps/src/benchmark" ]; then
  $as_root apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

fetch_source() { # debian source package, folder name under .deps/src
  local pkg=$1 name=$2
  [ -d "$deps/src/$name" ] && return 0
  echo "setup: fetching the $pkg source package"
  local tmp; tmp=$(mktemp -d "$deps/fetch.XXXXXX")
  (cd "$tmp" && apt-get source -qq "$pkg" >/dev/null 2>&1)
  local dir; dir=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n1)
  mv "$dir" "$deps/src/$name"
  rm -rf "$tmp"
}
fetch_source lua5.1 lua
fetch_source zydis zydis
fetch_source benchmark benchmark

# Zydis needs only Zycore's headers; keep a copy apart from /usr/include so
# the cross compiler never sees the host's C library headers.
if [ ! -f "$deps/zycore/include/Zycore/Defines.h" ]; then
  mkdir -p "$deps/zycore/include"
  cp -r /usr/include/Zycore "$deps/zycore/include/"
fi

# A Wine prefix whose windows need no X display: the null graphics driver still
# creates windows and delivers SendInput keys to GetAsyncKeyState.
export WINEPREFIX="${WINEPREFIX:-$deps/wineprefix}"
# A program that crashes ends there: the debugger Wine would start (and that would hold
# a test's output open) does not exist.
if [ ! -f "$WINEPREFIX/.daridodadir-ready-2" ]; then
  echo "setup: preparing the Wine prefix"
  WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 </dev/null || true
  WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 </dev/null
  WINEDEBUG=-all wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null
  aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  WINEDEBUG=-all wine reg add "$aedebug" /v Auto /d 1 /f >/dev/null 2>&1 </dev/null
  WINEDEBUG=-all wine reg add "$aedebug" /v Debugger /d 'no-debugger.exe %ld %ld' /f >/dev/null 2>&1 </dev/null
  # Let the registry reach the disk; a persistent server (a test run in progress) never
  # exits, so do not wait for it forever.
  timeout 20 wineserver -w || true
  touch "$WINEPREFIX/.daridodadir-ready-2"
fi
echo "setup: ready"
