// Key-binding discovery: the thread that finds the game's map and close keys.
#include "keys/keybind_thread.h"

uint16_t close_key = DEFAULT_CLOSE_KEY;
std::atomic<int32_t> keybinds_ready{0};

// The action-map search is not built yet: the keys stay at their defaults and
// keybinds_ready stays 0, so nothing that waits for the bindings acts.
DWORD WINAPI keybind_thread(LPVOID) { return 0; }
