// A thousand hooks created, enabled and disabled while three threads call each one at full
// speed, over both kinds of prologue: one instruction (written under the execute trap) and
// several (written with the threads frozen). No call faults, goes astray, is lost or runs twice.
#include <gtest/gtest.h>

#include "code_buffer.h"
#include "race.h"

TEST(Race, ThousandEnablesUnderCallingThreadsLoseNoCallOverEitherPrologueKind) {
  fail_fast_on_fault();
  const MH_STATUS initialized = MH_Initialize();
  ASSERT_TRUE(initialized == MH_OK || initialized == MH_ERROR_ALREADY_INITIALIZED) << initialized;
  // One hook in four freezes: on a loaded machine each freeze waits for three busy threads
  // to be scheduled and stop, which bounds how many the test can afford.
  static const prologue* const BOTH_KINDS[] = {&STORE_RBX_AT_18, &FOUR_PUSHES, &STORE_RBX_AT_8, &STORE_RCX_AT_8,
                                               &STORE_RBX_AT_18, &FRAME_POINTER, &STORE_RBX_AT_8, &STORE_RCX_AT_8};
  constexpr size_t ROUNDS = 100, BATCH = 10;
  const race_totals totals =
      run_race({ROUNDS, BATCH, 3, BOTH_KINDS, sizeof BOTH_KINDS / sizeof BOTH_KINDS[0], true, false});
  EXPECT_EQ(totals.failed_status, 0u);
  EXPECT_EQ(totals.wrong, 0u);
  EXPECT_EQ(totals.late, 0u);
  EXPECT_EQ(totals.unmatched, 0u);
  EXPECT_GE(totals.detoured, ROUNDS * BATCH);
}
