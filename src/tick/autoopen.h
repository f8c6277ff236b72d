// Map auto-open: opens the game's map once per session and per save load so the
// engine feeds the point-of-interest layer, then closes it again.
#pragma once
#include <cstdint>

#include "core/engine.h"

enum autoopen_phase : int32_t {
  AUTOOPEN_IDLE = 0,       // no run since start or since the last save load
  AUTOOPEN_WAIT_FEED = 1,  // map key pressed; waiting for the point-of-interest feed
  AUTOOPEN_CLOSING = 2,    // feed seen; waiting to press the close key
  AUTOOPEN_FINISHED = 3,   // nothing more until the next save load
};

constexpr int32_t AUTOOPEN_IDLE_EVERY_FRAMES = 15;  // an idle run is looked at on these frames only
constexpr uint64_t AUTOOPEN_REPEAT_MS = 2500;       // a repeat press comes only after more than this
constexpr int32_t AUTOOPEN_MAX_PRESSES = 5;         // the first press and four repeats, then give up
// The map stays open more than this after the feed, then the close key is pressed while the
// game is in front. Held back by another program's window until the compass is fed again
// (the player has left the map), the run ends without it.
constexpr uint64_t AUTOOPEN_CLOSE_AFTER_MS = 2200;

// The auto-open run's own state. Update thread only: nothing else reads or writes it; a
// save load makes it an empty run again.
struct AutoOpenRun {
  autoopen_phase state = AUTOOPEN_IDLE;
  int32_t presses = 0;                    // map-key presses in the current run
  uint64_t press_time = 0;                // GetTickCount64 at the last map-key press
  uint64_t capture_time = 0;              // GetTickCount64 when the feed was seen
  uint32_t compass_feeds_at_capture = 0;  // compass_feeds_seen() when the feed was seen
  bool close_held_back = false;           // the due close key waited for another program's window
};
extern AutoOpenRun autoopen;

// One frame's step; `frame` is the update detour's frame number.
void autoopen_step(lua_State* L, int32_t frame);

// A loaded save allows one more run.
void autoopen_reset();
