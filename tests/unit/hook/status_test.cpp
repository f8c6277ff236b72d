// MinHook's status values as the installer reads them.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "code_buffer.h"
#include "hook/hook_api.h"

using namespace std::literals;

namespace {
// mov [rsp+18h], rbx; mov eax, 11; mov rbx, [rsp+18h]; ret
constexpr auto ENGINE_LIKE = "\x48\x89\x5C\x24\x18\xB8\x0B\x00\x00\x00\x48\x8B\x5C\x24\x18\xC3"sv;
// The eax value the ENGINE_LIKE prologue loads, as decoded in the comment above it.
constexpr int64_t ORIGINAL_RESULT = 11;
constexpr int64_t DETOUR_RESULT = 0xDE7;

// Each test gets a fresh buffer, with the target at 0 and the detour at 0x800 in the same buffer,
// so the detour is always near the target. MH_Initialize is left to each test.
struct hook_fixture : ::testing::Test {
  code_buffer buffer;
  uint8_t* target = nullptr;
  uint8_t* detour = nullptr;
  void SetUp() override {
    ASSERT_NE(buffer.base(), nullptr);
    target = buffer.put(0, ENGINE_LIKE);
    // Static, so the bytes passed to put outlive SetUp and are shared by every fixture.
    static char code[6];
    detour = buffer.put(0x800, returns(DETOUR_RESULT, code));
  }
};

// If VirtualQuery fails, mbi stays zeroed and the result is 0, which matches no protection a test
// expects.
DWORD protection_of(const void* address) {
  MEMORY_BASIC_INFORMATION mbi{};
  VirtualQuery(address, &mbi, sizeof mbi);
  return mbi.Protect;
}
}  // namespace

// A function in this program's own image, like the engine's functions in its DLL.
asm(".text\n.p2align 4\nimage_function:\n"
    "  mov %rbx, 0x18(%rsp)\n  mov $21, %eax\n  mov 0x18(%rsp), %rbx\n  ret\n");
// Declares the asm routine above, whose original result is 21.
extern "C" int64_t image_function(int64_t);

using Status = hook_fixture;

TEST_F(Status, CallsBeforeInitializeAreNotInitialized) {
  void* trampoline = nullptr;
  EXPECT_EQ(MH_CreateHook(target, detour, &trampoline), MH_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(MH_EnableHook(target), MH_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(MH_Initialize(), MH_OK);
  // A second MH_Initialize call is reported and not repeated.
  EXPECT_EQ(MH_Initialize(), MH_ERROR_ALREADY_INITIALIZED);
}

TEST_F(Status, CreatedHookGivesAWorkingTrampolineBeforeItIsEnabled) {
  ASSERT_EQ(MH_Initialize(), MH_OK);
  void* trampoline = nullptr;
  ASSERT_EQ(MH_CreateHook(target, detour, &trampoline), MH_OK);
  ASSERT_NE(trampoline, nullptr);
  // Compares all 16 bytes, so creating must leave even bytes beyond the 5 to be patched untouched.
  EXPECT_EQ(memcmp(target, ENGINE_LIKE.data(), ENGINE_LIKE.size()), 0) << "creating must not patch";
  EXPECT_EQ(call(target), ORIGINAL_RESULT);
  EXPECT_EQ(call(trampoline), ORIGINAL_RESULT);
}

TEST_F(Status, CreatingTwiceIsAlreadyCreatedAndStillGivesTheTrampoline) {
  ASSERT_EQ(MH_Initialize(), MH_OK);
  void* first = nullptr;
  void* second = nullptr;
  ASSERT_EQ(MH_CreateHook(target, detour, &first), MH_OK);
  EXPECT_EQ(MH_CreateHook(target, detour, &second), MH_ERROR_ALREADY_CREATED);
  // Besides the status, the duplicate create hands back the existing trampoline through its out
  // pointer.
  EXPECT_EQ(second, first);
}

TEST_F(Status, EnablingTwiceIsEnabledAndEnablingUncreatedIsNotCreated) {
  ASSERT_EQ(MH_Initialize(), MH_OK);
  EXPECT_EQ(MH_EnableHook(target), MH_ERROR_NOT_CREATED);
  // A null trampoline out pointer is accepted when the caller does not need the trampoline.
  ASSERT_EQ(MH_CreateHook(target, detour, nullptr), MH_OK);
  EXPECT_EQ(MH_EnableHook(target), MH_OK);
  EXPECT_EQ(MH_EnableHook(target), MH_ERROR_ENABLED);
  EXPECT_EQ(call(target), DETOUR_RESULT);
}

// Four kinds of non-code are tried: null, committed read-write data, memory that is only reserved,
// and a guard page. Each is rejected both as the target and as the detour.
TEST_F(Status, TargetOrDetourOutsideExecutableMemoryIsNotExecutable) {
  ASSERT_EQ(MH_Initialize(), MH_OK);
  auto* data = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x1000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  auto* reserved = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x10000, MEM_RESERVE, PAGE_EXECUTE_READWRITE));
  auto* guarded = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, 0x1000, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE | PAGE_GUARD));
  ASSERT_TRUE(data && reserved && guarded);
  memcpy(data, ENGINE_LIKE.data(), ENGINE_LIKE.size());
  void* const not_code[] = {nullptr, data, reserved, guarded};
  for (void* bad : not_code) {
    EXPECT_EQ(MH_CreateHook(bad, detour, nullptr), MH_ERROR_NOT_EXECUTABLE) << bad;
    EXPECT_EQ(MH_CreateHook(target, bad, nullptr), MH_ERROR_NOT_EXECUTABLE) << bad;
  }
  EXPECT_EQ(memcmp(target, ENGINE_LIKE.data(), ENGINE_LIKE.size()), 0);
  // The failed calls recorded nothing, so the real pair still creates with MH_OK.
  EXPECT_EQ(MH_CreateHook(target, detour, nullptr), MH_OK);
}

// Prepares TABLE+1 copies 0x20 apart; each 16-byte prologue fits its slot, and 65 * 0x20 fits in
// the 0x2000 buffer.
TEST_F(Status, FullTableIsMemoryAlloc) {
  ASSERT_EQ(MH_Initialize(), MH_OK);
  code_buffer many(0x2000);
  ASSERT_NE(many.base(), nullptr);
  constexpr size_t TABLE = 64;  // the registry's size
  for (size_t i = 0; i <= TABLE; ++i) many.put(i * 0x20, ENGINE_LIKE);
  for (size_t i = 0; i < TABLE; ++i) ASSERT_EQ(MH_CreateHook(many.at(i * 0x20), detour, nullptr), MH_OK) << i;
  EXPECT_EQ(MH_CreateHook(many.at(TABLE * 0x20), detour, nullptr), MH_ERROR_MEMORY_ALLOC);
  // Even with the table full, a duplicate is still reported as ALREADY_CREATED rather than
  // MEMORY_ALLOC.
  EXPECT_EQ(MH_CreateHook(many.at(0), detour, nullptr), MH_ERROR_ALREADY_CREATED);
}

// Guarantee 7: the page goes back to what it was, here read-execute only.
TEST_F(Status, PatchingRestoresTheTargetsProtection) {
  ASSERT_EQ(MH_Initialize(), MH_OK);
  DWORD old = 0;
  // VirtualProtect changes whole pages, so the page holding the target becomes read-execute only.
  ASSERT_TRUE(VirtualProtect(target, 1, PAGE_EXECUTE_READ, &old));
  ASSERT_EQ(MH_CreateHook(target, detour, nullptr), MH_OK);
  ASSERT_EQ(MH_EnableHook(target), MH_OK);
  EXPECT_EQ(protection_of(target), static_cast<DWORD>(PAGE_EXECUTE_READ));
  EXPECT_EQ(call(target), DETOUR_RESULT);
}

TEST_F(Status, FunctionInAnImageIsHookedAndItsProtectionRestored) {
  ASSERT_EQ(MH_Initialize(), MH_OK);
  void* function = reinterpret_cast<void*>(image_function);
  const DWORD before = protection_of(function);
  void* trampoline = nullptr;
  ASSERT_EQ(MH_CreateHook(function, detour, &trampoline), MH_OK);
  ASSERT_EQ(MH_EnableHook(function), MH_OK);
  // Whatever protection the image page had beforehand, it must have it again after the patch.
  EXPECT_EQ(protection_of(function), before);
  EXPECT_EQ(image_function(0), DETOUR_RESULT);
  EXPECT_EQ(call(trampoline), 21);
}

TEST_F(Status, UnwritableTargetIsMemoryProtect) {
  ASSERT_EQ(MH_Initialize(), MH_OK);
  // A view never writable: VirtualProtect cannot lift it above the section's read-execute.
  const HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_EXECUTE_READ, 0, 0x1000, nullptr);
  ASSERT_NE(section, nullptr);
  auto* view = static_cast<uint8_t*>(MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_EXECUTE, 0, 0, 0x1000));
  ASSERT_NE(view, nullptr);
  // Zero bytes decode as "add [rax], al", which moves fine.
  ASSERT_EQ(MH_CreateHook(view, detour, nullptr), MH_OK);
  // A failed enable must leave the first byte as it was, zero.
  EXPECT_EQ(MH_EnableHook(view), MH_ERROR_MEMORY_PROTECT);
  EXPECT_EQ(view[0], 0);
  EXPECT_EQ(MH_EnableHook(view), MH_ERROR_MEMORY_PROTECT) << "a failed enable must not count as enabled";
}

TEST_F(Status, NoFreeMemoryNearTheTargetIsMemoryAlloc) {
  ASSERT_EQ(MH_Initialize(), MH_OK);
  code_buffer lonely = far_buffer(buffer.base());
  ASSERT_NE(lonely.base(), nullptr);
  uint8_t* far_target = lonely.put(0, ENGINE_LIKE);
  // Reserve every free range within reach, so no relay can be placed there.
  const auto centre = reinterpret_cast<uintptr_t>(far_target);
  // 0x81000000 is slightly more than the 2 GB rel32 reach of 0x80000000, so the reserved span
  // covers every address a relay could use.
  constexpr uintptr_t REACH = uintptr_t{0x81000000};
  std::vector<void*> reservations;
  const uintptr_t limit = centre + REACH;
  for (uintptr_t at = centre - REACH; at < limit;) {
    MEMORY_BASIC_INFORMATION mbi;
    ASSERT_NE(VirtualQuery(reinterpret_cast<void*>(at), &mbi, sizeof mbi), 0u);
    const uintptr_t region_end = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    const uintptr_t end = region_end < limit ? region_end : limit;
    // VirtualAlloc reservations start on 64 KB boundaries, so the start is rounded up. For
    // example, 0x12345 becomes 0x20000.
    const uintptr_t start = (at + 0xFFFF) & ~uintptr_t{0xFFFF};
    // Free ranges that end before the next 64 KB boundary are skipped, since there is nothing left
    // to reserve in them.
    if (mbi.State == MEM_FREE && end > start)
      if (void* r = VirtualAlloc(reinterpret_cast<void*>(start), end - start, MEM_RESERVE, PAGE_NOACCESS))
        reservations.push_back(r);
    // end is clamped to limit, so the walk stops at the far edge of the reach.
    at = end;
  }
  EXPECT_EQ(MH_CreateHook(far_target, detour, nullptr), MH_ERROR_MEMORY_ALLOC);
  EXPECT_EQ(memcmp(far_target, ENGINE_LIKE.data(), ENGINE_LIKE.size()), 0);
  for (void* r : reservations) VirtualFree(r, 0, MEM_RELEASE);
  // Released memory makes the same create succeed, so the refused create kept no record.
  EXPECT_EQ(MH_CreateHook(far_target, detour, nullptr), MH_OK) << "with the memory back it works";
}
