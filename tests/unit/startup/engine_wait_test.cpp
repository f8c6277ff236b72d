// The start-up thread's wait for the engine module: how many looks, how many pauses.
#include <gtest/gtest.h>
#include <windows.h>

#include "startup/startup_thread.h"

namespace {
int looks, appears_on_look;
DWORD paused_ms;
const HMODULE ENGINE = reinterpret_cast<HMODULE>(0x180000000);

HMODULE WINAPI scripted_look(LPCSTR name) {
  EXPECT_STREQ(name, "QZGame.dll");
  ++looks;
  return looks == appears_on_look ? ENGINE : nullptr;
}
void WINAPI counted_pause(DWORD ms) { paused_ms += ms; }
const EngineWait scripted_wait = {scripted_look, counted_pause};
}  // namespace

TEST(EngineWait, LooksUpTo240TimesWithAPauseOnlyBetweenLooks) {
  struct Case {
    int appears_on_look;  // 0: never
    bool found;
    int looks;
    DWORD paused_ms;
  };
  const Case cases[] = {
      {1, true, 1, 0},            // already loaded: no pause at all
      {121, true, 121, 60000},    // about a minute late
      {240, true, 240, 119500},   // found on the very last look
      {0, false, 240, 119500},    // never: no pause after the last look
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appears_on_look);
    looks = 0;
    paused_ms = 0;
    appears_on_look = c.appears_on_look;
    EXPECT_EQ(wait_for_engine(scripted_wait), c.found ? ENGINE : nullptr);
    EXPECT_EQ(looks, c.looks);
    EXPECT_EQ(paused_ms, c.paused_ms);
  }
}
