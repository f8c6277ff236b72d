// Point-of-interest feed: the record text captured from the world map for the pak.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/engine_memory.h"

// An engine point-of-interest object (the second 8 bytes of each "PoiMarkers" element).
constexpr size_t POI_OBJECT_PROBE = 68;  // bytes that must be readable before any field is read
constexpr size_t POI_OBJECT_NAME = 0x28;       // pointer to the name text
constexpr size_t POI_OBJECT_DISCOVERY = 0x30;  // i32
constexpr size_t POI_OBJECT_X = 0x3c;          // f32 map x
constexpr size_t POI_OBJECT_Y = 0x40;          // f32 map y
constexpr int32_t POI_UNDISCOVERED = 1;

constexpr int POI_MAX_RECORDS = 600;
constexpr size_t POI_TEXT_CAPACITY = 24000;     // the records of one batch, with their NUL
constexpr size_t POI_PAYLOAD_CAPACITY = 24576;  // the count prefix, then the record text
constexpr size_t POI_NAME_CAPACITY = 48;        // the name as copied from the engine
constexpr size_t POI_LABEL_CAPACITY = 64;       // the cleaned name with its "_undiscovered"
constexpr size_t POI_COUNT_DIGITS = 3;          // the count prefix: at most POI_MAX_RECORDS
static_assert(POI_MAX_RECORDS <= 999, "the count prefix has POI_COUNT_DIGITS digits");
static_assert(POI_COUNT_DIGITS + POI_TEXT_CAPACITY <= POI_PAYLOAD_CAPACITY, "a whole batch fits the payload");

// The latest batch for the pak. Written by the UI feed detour on the engine's UI thread and
// claimed by the update detour, both only through publish_poi_payload and claim_poi_payload,
// which change payload, count and poi_dirty together under one short lock: the update
// thread never passes on a text the UI thread is overwriting.
extern char poi_payload[POI_PAYLOAD_CAPACITY];
extern int32_t poi_count;
extern std::atomic<int32_t> poi_dirty;  // 1: poi_payload not yet passed on
// 1: a batch with records was seen. Set by the UI feed detour; cleared by the auto-open
// run as it starts and by the update detour on a save load.
extern std::atomic<int32_t> poi_feed_captured;

// A "PoiMarkers" batch: builds the record text of its usable points of interest and, when
// there is at least one, publishes it and raises poi_feed_captured.
void feed_points_of_interest(region_cache& cache, const void* array_descriptor);

// Replaces the payload with "<count><record text>" and marks it new.
void publish_poi_payload(const char* record_text, int32_t count);
// Claims a new payload: copies it into out (capacity POI_PAYLOAD_CAPACITY) and its count,
// and clears poi_dirty. False when nothing new was published since the last claim.
bool claim_poi_payload(char* out, int32_t* count);
