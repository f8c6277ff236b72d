#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "core/engine.h"
#include "startup/hook_install.h"

namespace {
struct PrologueCase {
  const char* name;
  uint8_t bytes[5];
  const uint8_t* expected;
  prologue_status result;
};

const PrologueCase cases[] = {
    {"UpdateExact", {0x48, 0x89, 0x5C, 0x24, 0x18}, UPDATE_PROLOGUE, PROLOGUE_OK},
    {"CallFunctionExact", {0x48, 0x89, 0x5C, 0x24, 0x08}, CALL_FUNCTION_PROLOGUE, PROLOGUE_OK},
    {"OnlyFifthByteDiffers", {0x48, 0x89, 0x5C, 0x24, 0x10}, UPDATE_PROLOGUE, PROLOGUE_MISMATCH},
    {"CallFunctionBytesAtUpdate", {0x48, 0x89, 0x5C, 0x24, 0x08}, UPDATE_PROLOGUE, PROLOGUE_MISMATCH},
    {"Rel32Jump", {0xE9, 0x11, 0x22, 0x33, 0x44}, UPDATE_PROLOGUE, PROLOGUE_ALREADY_HOOKED},
    {"ShortJump", {0xEB, 0x05, 0x90, 0x90, 0x90}, CALL_FUNCTION_PROLOGUE, PROLOGUE_ALREADY_HOOKED},
    {"IndirectGroup", {0xFF, 0x25, 0x00, 0x00, 0x00}, UPDATE_PROLOGUE, PROLOGUE_ALREADY_HOOKED},
    {"IndirectGroupAnyTail", {0xFF, 0xD0, 0xCC, 0xCC, 0xCC}, UPDATE_PROLOGUE, PROLOGUE_ALREADY_HOOKED},
    {"PushRbp", {0x55, 0x48, 0x8B, 0xEC, 0x90}, UPDATE_PROLOGUE, PROLOGUE_MISMATCH},
    {"CallRel32IsNotAJump", {0xE8, 0x00, 0x00, 0x00, 0x00}, UPDATE_PROLOGUE, PROLOGUE_MISMATCH},
};
}  // namespace

TEST(PrologueCheck, ClassifiesTheFirstFiveBytes) {
  for (const PrologueCase& c : cases) {
    const uint8_t(&expected)[5] = *reinterpret_cast<const uint8_t(*)[5]>(c.expected);
    EXPECT_EQ(check_prologue(c.bytes, expected), c.result) << c.name;
  }
}

TEST(PrologueCheck, UnreadableTargetIsAMismatchWithoutFault) {
  EXPECT_EQ(check_prologue(nullptr, UPDATE_PROLOGUE), PROLOGUE_MISMATCH);
  void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(check_prologue(page, UPDATE_PROLOGUE), PROLOGUE_MISMATCH);
  VirtualFree(page, 0, MEM_RELEASE);
}

TEST(PrologueCheck, FiveBytesRunningIntoAnUnreadablePageAreAMismatch) {
  auto* pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, 8192, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(pages + 4096, 4096, PAGE_NOACCESS, &old));
  uint8_t* target = pages + 4096 - 3;
  memcpy(target, UPDATE_PROLOGUE, 3);
  EXPECT_EQ(check_prologue(target, UPDATE_PROLOGUE), PROLOGUE_MISMATCH);
  VirtualFree(pages, 0, MEM_RELEASE);
}

TEST(PrologueCheck, WordsAreTheLogWords) {
  EXPECT_STREQ(prologue_status_word(PROLOGUE_OK), "ok");
  EXPECT_STREQ(prologue_status_word(PROLOGUE_ALREADY_HOOKED), "already-hooked");
  EXPECT_STREQ(prologue_status_word(PROLOGUE_MISMATCH), "MISMATCH");
}
