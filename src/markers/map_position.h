// The map position test: where an engine position counts as a place on the world map, and
// the distance between two such places.
#pragma once

constexpr float MAP_MIN = -200.0f;  // both bounds excluded
constexpr float MAP_MAX = 9000.0f;

// Strictly inside the bounds on both axes (a NaN fails every comparison), and not the
// engine's "no position" of exactly (0, 0).
inline bool on_map(float x, float y) {
  return x > MAP_MIN && x < MAP_MAX && y > MAP_MIN && y < MAP_MAX && !(x == 0.0f && y == 0.0f);
}

// Squared distance in double: the float inputs are exact there, and a float sum of the
// squares can round a distance just under a limit up onto it.
inline double squared_distance(float ax, float ay, float bx, float by) {
  const double dx = static_cast<double>(ax) - bx, dy = static_cast<double>(ay) - by;
  return dx * dx + dy * dy;
}
