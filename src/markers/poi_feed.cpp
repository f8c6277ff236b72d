// Point-of-interest feed: the record text captured from the world map for the pak.
#include "markers/poi_feed.h"

// The "PoiMarkers" batches are not read yet (the UI feed detour passes every call on
// untouched), so the payload stays empty and neither flag is ever raised.
char poi_payload[POI_PAYLOAD_CAPACITY];
int32_t poi_count;
std::atomic<int32_t> poi_dirty{0};
std::atomic<int32_t> poi_feed_captured{0};
