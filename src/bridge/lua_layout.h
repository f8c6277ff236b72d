// Lua 5.1 on 64-bit Windows: the constants and object layout the bridge relies on.
#pragma once
#include <cstddef>

constexpr int LUA_GLOBALSINDEX = -10002;
constexpr int LUA_TNIL = 0;
constexpr int LUA_TSTRING = 4;
constexpr int LUA_TTABLE = 5;
constexpr int LUA_TFUNCTION = 6;

constexpr size_t LUA_STATE_TOP = 16;    // StkId top: first free slot
constexpr size_t LUA_STATE_STACK = 64;  // StkId stack: start of the (reallocatable) stack
constexpr size_t TVALUE_SIZE = 16;      // one stack slot; the object pointer in its first 8 bytes
constexpr size_t TSTRING_LENGTH = 16;   // size_t len
constexpr size_t TSTRING_CHARS = 24;    // the characters follow the header
