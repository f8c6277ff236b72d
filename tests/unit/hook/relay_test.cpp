// Guarantee 1: a rel32 jump to a relay in reach, and an absolute jump on to any detour.
#include <gtest/gtest.h>

#include <string_view>

#include "code_buffer.h"
#include "hook/hook_api.h"
#include "hook/near_alloc.h"

using namespace std::literals;

namespace {
// Same bytes as the relocation test's EnginePrologueRbxAt08 case, whose original result is 12,
// which the trampoline call at the end of the first test relies on.
constexpr auto ENGINE_LIKE = "\x48\x89\x5C\x24\x08\xB8\x0C\x00\x00\x00\x48\x8B\x5C\x24\x08\xC3"sv;
// 2 GB, the farthest a signed 32-bit displacement reaches in either direction.
constexpr uintptr_t REL32_REACH = uintptr_t{1} << 31;

// A 5-byte rel32 jump counts its displacement from its own end, so a jump at 0x1000 holding 0x20
// lands at 0x1000 + 5 + 0x20 = 0x1025.
uint8_t* rel32_destination(const uint8_t* jump) {
  int32_t rel;
  memcpy(&rel, jump + 1, sizeof rel);
  return const_cast<uint8_t*>(jump) + 5 + rel;
}
}  // namespace

TEST(Relay, TargetJumpsToANearRelayThatReachesADetourFarAway) {
  ASSERT_EQ(MH_Initialize(), MH_OK);
  code_buffer buffer;
  uint8_t* target = buffer.put(0, ENGINE_LIKE);
  code_buffer remote = far_buffer(target);
  ASSERT_NE(remote.base(), nullptr);
  char code[6];
  uint8_t* detour = remote.put(0, returns(0xFA5, code));
  // More than 4 GB apart, so no rel32 jump written at the target can reach the detour itself, and
  // the hook has to pass through a relay.
  ASSERT_GT(distance(target, detour), uintptr_t{4} << 30);

  void* trampoline = nullptr;
  ASSERT_EQ(MH_CreateHook(target, detour, &trampoline), MH_OK);
  ASSERT_EQ(MH_EnableHook(target), MH_OK);
  ASSERT_EQ(target[0], 0xE9);
  const uint8_t* relay = rel32_destination(target);
  EXPECT_LT(distance(relay, target), REL32_REACH);
  // The relay holds the 6-byte absolute-jump form, with the full 64-bit destination read from the
  // 8 bytes that follow it.
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(relay), 6), "\xFF\x25\x00\x00\x00\x00"sv);
  uint64_t destination;
  memcpy(&destination, relay + 6, sizeof destination);
  EXPECT_EQ(destination, reinterpret_cast<uintptr_t>(detour));
  EXPECT_EQ(call(target), 0xFA5);
  // The trampoline still runs the original prologue and returns its 12, even though its target now
  // starts with the jump to the relay.
  EXPECT_EQ(call(trampoline), 12);
}

// Checks one target next to this program and one more than 4 GB away, so each reach has its own
// slots.
TEST(NearSlots, FarApartTargetsEachGetASlotInTheirOwnReach) {
  code_buffer here;
  code_buffer there = far_buffer(here.base());
  ASSERT_TRUE(here.base() && there.base());
  const uintptr_t targets[] = {reinterpret_cast<uintptr_t>(here.base()), reinterpret_cast<uintptr_t>(there.base())};
  for (uintptr_t target : targets) {
    uint8_t* slot = near_slot_find(target);
    ASSERT_NE(slot, nullptr);
    EXPECT_LT(distance(slot, reinterpret_cast<void*>(target)), NEAR_REACH);
    // Finding a slot does not reserve it, and only near_slot_take marks it as used.
    EXPECT_EQ(near_slot_find(target), slot) << "an untaken slot is offered again";
    near_slot_take(slot);
    uint8_t* next = near_slot_find(target);
    // The next free slot is the one right after the taken one, SLOT_SIZE bytes further on.
    EXPECT_EQ(next, slot + SLOT_SIZE) << "a taken slot is not handed out twice";
  }
}

TEST(NearSlots, SlotsAreExecutableAndWritable) {
  code_buffer here;
  uint8_t* slot = near_slot_find(reinterpret_cast<uintptr_t>(here.base()));
  ASSERT_NE(slot, nullptr);
  MEMORY_BASIC_INFORMATION mbi;
  ASSERT_NE(VirtualQuery(slot, &mbi, sizeof mbi), 0u);
  EXPECT_EQ(mbi.State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(mbi.Protect, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
}
