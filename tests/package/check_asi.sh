#!/usr/bin/env bash
# The shipped plug-in is a PE32+ x86-64 DLL that imports Windows system DLLs only (no
# MinGW runtime DLL in a player's game folder) and exports only the hook module's calls.
set -u
asi=$1
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$asi" ] || fail "$asi is missing"
file -b "$asi" | grep -q 'PE32+ executable (DLL).*x86-64' || fail "not a PE32+ x86-64 DLL: $(file -b "$asi")"
dump=$(x86_64-w64-mingw32-objdump -p "$asi")
imports=$(echo "$dump" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$imports" ] || fail "no import table found"
allowed='^(kernel32|user32|msvcrt|ntdll|advapi32)\.dll$'
for dll in $imports; do
  echo "$dll" | grep -Eq "$allowed" || fail "imports $dll"
done
exports=$(echo "$dump" | sed -n '/\[Name Pointer\/Ordinal\] Table/,$p' | sed -n 's/^\s*\[ *[0-9]*\] \([A-Za-z_][A-Za-z0-9_]*\)$/\1/p' | sort | tr '\n' ' ')
[ "$exports" = "MH_CreateHook MH_EnableHook MH_Initialize " ] || fail "exports: '$exports'"
echo "ok: imports $(echo $imports); exports $exports"
