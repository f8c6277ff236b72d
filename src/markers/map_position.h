// The map position test: where an engine position counts as a place on the world map.
#pragma once

constexpr float MAP_MIN = -200.0f;  // both bounds excluded
constexpr float MAP_MAX = 9000.0f;

// Strictly inside the bounds on both axes (a NaN fails every comparison), and not the
// engine's "no position" of exactly (0, 0).
inline bool on_map(float x, float y) {
  return x > MAP_MIN && x < MAP_MAX && y > MAP_MIN && y < MAP_MAX && !(x == 0.0f && y == 0.0f);
}
