// Compass feed: the live type-3 compass marker objects, as the engine last fed them.
#include "markers/compass_feed.h"

// "CompassMarkers" batches are not captured yet, so the count stays 0.
std::atomic<void*> compass_objects[COMPASS_CAPACITY];
std::atomic<int32_t> compass_count{0};

void forget_compass_markers() { compass_count.store(0, std::memory_order_relaxed); }
