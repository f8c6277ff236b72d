/*
 * Tests check_prologue, which reads five bytes at a target and compares them with an expected
 * prologue. An exact match gives PROLOGUE_OK. A first byte of 0xE9, 0xEB or 0xFF gives
 * PROLOGUE_ALREADY_HOOKED whatever follows. Anything else, including a target that cannot be fully
 * read, gives PROLOGUE_MISMATCH without a fault. prologue_status_word supplies the words used in
 * the log.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "core/engine.h"
#include "engine_pages.h"
#include "startup/hook_install.h"

namespace {
struct PrologueCase {
  const char* name;
  uint8_t bytes[5];
  const uint8_t* expected;
  prologue_status result;
};

// The "already hooked" rows show that only the first byte matters, whatever the tail. 0xE8 does
// not count and is a mismatch.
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
    // Turns the case's pointer into the five-byte array reference that check_prologue takes.
    const uint8_t(&expected)[5] = *reinterpret_cast<const uint8_t(*)[5]>(c.expected);
    EXPECT_EQ(check_prologue(c.bytes, expected), c.result) << c.name;
  }
}

TEST(PrologueCheck, UnreadableTargetIsAMismatchWithoutFault) {
  EXPECT_EQ(check_prologue(nullptr, UPDATE_PROLOGUE), PROLOGUE_MISMATCH);
  engine_pages::Pages page;
  ASSERT_NE(page.base(), nullptr);
  ASSERT_TRUE(page.protect_all(PAGE_NOACCESS));
  EXPECT_EQ(check_prologue(page.base(), UPDATE_PROLOGUE), PROLOGUE_MISMATCH);
}

TEST(PrologueCheck, FiveBytesRunningIntoAnUnreadablePageAreAMismatch) {
  engine_pages::Pages pages(2 * engine_pages::PAGE);
  ASSERT_NE(pages.base(), nullptr);
  ASSERT_TRUE(pages.protect(1, 1, PAGE_NOACCESS));
  // Three readable bytes before the no-access page match the start of UPDATE_PROLOGUE. The last
  // two cannot be read, so a partial match is still a mismatch.
  char* target = pages.page(1) - 3;
  memcpy(target, UPDATE_PROLOGUE, 3);
  EXPECT_EQ(check_prologue(target, UPDATE_PROLOGUE), PROLOGUE_MISMATCH);
}

TEST(PrologueCheck, WordsAreTheLogWords) {
  EXPECT_STREQ(prologue_status_word(PROLOGUE_OK), "ok");
  EXPECT_STREQ(prologue_status_word(PROLOGUE_ALREADY_HOOKED), "already-hooked");
  EXPECT_STREQ(prologue_status_word(PROLOGUE_MISMATCH), "MISMATCH");
}
