// The map auto-open, driven frame by frame through the update detour, with its keys
// injected for real into a window of this process (on a desktop of its own) and read
// back from the window's messages.
#include <string>
#include <vector>

#include "core/key_files.h"
#include "desktop.h"
#include "keys/keybind_thread.h"
#include "markers/compass_feed.h"
#include "markers/poi_feed.h"
#include "tick/autoopen.h"
#include "tick/key_injection.h"
#include "tick_fixture.h"

using namespace tick_test;

namespace {
const std::string INJECTING_M = "auto-open: injecting map key 'M'";
const std::string CAPTURED = "auto-open: feed captured, will close";
const std::string DONE = "auto-open: done";
const std::string GAVE_UP = "auto-open: gave up (map key not registering?)";

struct key_message {
  bool down;
  WPARAM vk;
  uint32_t lparam;
  bool posted;  // else injected by SendInput
};
std::vector<key_message> received;

LRESULT CALLBACK recording_proc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_KEYDOWN || message == WM_KEYUP) {
    INPUT_MESSAGE_SOURCE source{};
    GetCurrentInputMessageSource(&source);
    received.push_back({message == WM_KEYDOWN, wp, static_cast<uint32_t>(lp), source.deviceType == IMDT_UNAVAILABLE});
  }
  return DefWindowProcA(window, message, wp, lp);
}

void pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // A key message posted to no window at all lands in this thread's queue: record it too.
    if (!msg.hwnd && (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP))
      received.push_back({msg.message == WM_KEYDOWN, msg.wParam, static_cast<uint32_t>(msg.lParam), true});
    DispatchMessageA(&msg);
  }
}

HWND make_window(const char* title, int width, int height, bool visible) {
  return desktop::make_window("AutoOpenTest", recording_proc, title, 0, 0, width, height, visible);
}

// Another program whose window comes in front on this desktop: the stand-in game in its
// --front-window mode, beside the tests in build/game.
struct other_program : desktop::other_program {
  explicit other_program(const std::string& desktop) { start("game.exe", nullptr, desktop); }
};
}  // namespace

class AutoOpen : public TickTest {
 protected:
  void SetUp() override {
    desktop_ = desktop::own_name("tick-autoopen");
    ASSERT_TRUE(desktop::enter(desktop_));
    window_ = make_window("game", 800, 600, true);
    ASSERT_NE(window_, nullptr);
    SetForegroundWindow(window_);
    pump();
    TickTest::SetUp();
    install_pak();
    lua("minimap_ingame = true; minimap_autoopen = true");
    run_to(120);
    ASSERT_EQ(frame_state.bridge_verified, 1);
    keybinds_ready.store(1);
  }

  // One frame, then the window takes what was sent to it.
  void step() {
    frame();
    pump();
  }
  // Frames up to the next idle look (a multiple of 15), which runs the idle rule.
  void to_idle_look() {
    do step();
    while (frame_state.frame % 15 != 0);
  }
  std::vector<key_message> presses(WPARAM vk, bool posted) {
    std::vector<key_message> out;
    for (const key_message& m : received) {
      if (m.down && m.vk == vk && m.posted == posted) out.push_back(m);
    }
    return out;
  }
  int log_count(const std::string& line) {
    int n = 0;
    for (const std::string& l : log_lines()) n += l == line;
    return n;
  }
  // The last press is `ms` old.
  static void pressed_ago(uint64_t ms) { autoopen.press_time = GetTickCount64() - ms; }
  // A step that comes too early for the plug-in to act: the time it measures from (`since`:
  // the last press, the feed) set `ago` ms back, `limit_ms` being when it may act. A step
  // whose thread was held up until that limit had passed proves nothing (and may rightly
  // act), so on a loaded machine it is undone and made again.
  void step_before(uint64_t& since, int64_t ago, int64_t limit_ms) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const autoopen_phase state = autoopen.state;
      const int32_t attempts = autoopen.presses;
      const size_t seen = received.size();
      const uint64_t start = GetTickCount64();
      since = start - ago;
      step();
      if (static_cast<int64_t>(GetTickCount64() - start) <= limit_ms - ago) return;
      autoopen.state = state;
      autoopen.presses = attempts;
      received.resize(seen);
    }
    FAIL() << "every step was held up until the limit had passed";
  }
  // The engine's UI thread feeds the compass, as it does once the world is shown again.
  static void compass_fed() {
    static uint64_t no_elements[2];
    const uintptr_t descriptor[2] = {reinterpret_cast<uintptr_t>(no_elements), reinterpret_cast<uintptr_t>(no_elements)};
    region_cache cache;
    capture_compass_markers(cache, descriptor);
  }
  // A run whose feed was seen, its close key due.
  void closing_due() {
    to_idle_look();
    poi_feed_captured.store(1);
    step();
    ASSERT_EQ(autoopen.state, AUTOOPEN_CLOSING);
    autoopen.capture_time = GetTickCount64() - 5000;
  }

  std::string desktop_;
  HWND window_ = nullptr;
};

TEST_F(AutoOpen, NothingHappensBeforeTheKeyBindingsAreReady) {
  keybinds_ready.store(0);
  for (int i = 0; i < 60; ++i) step();
  EXPECT_EQ(autoopen.state, AUTOOPEN_IDLE);
  autoopen.state = AUTOOPEN_WAIT_FEED;
  autoopen.presses = 1;
  pressed_ago(5000);
  poi_feed_captured.store(1);
  step();
  EXPECT_EQ(autoopen.state, AUTOOPEN_WAIT_FEED);
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(count_lines_starting(log_lines(), "auto-open:"), 0);
}

TEST_F(AutoOpen, AnIdleRunIsLookedAtOnlyOnMultiplesOf15) {
  run_to(134);
  EXPECT_EQ(autoopen.state, AUTOOPEN_IDLE);
  EXPECT_TRUE(received.empty());
  step();  // 135
  EXPECT_EQ(autoopen.state, AUTOOPEN_WAIT_FEED);
  EXPECT_EQ(autoopen.presses, 1);
  EXPECT_EQ(log_lines().back(), INJECTING_M);
  EXPECT_EQ(presses(0x4D, false).size(), 1u);
}

TEST_F(AutoOpen, UnderWineEachPressGoesBothWaysWithTheSpecifiedLParam) {
  to_idle_look();
  EXPECT_EQ(injection_state.wine, WINE_PRESENT);
  EXPECT_EQ(injection_state.game_window, window_);
  const uint32_t scan = MapVirtualKeyA(0x4D, MAPVK_VK_TO_VSC);
  std::vector<key_message> posted;
  for (const key_message& m : received) {
    if (m.posted) posted.push_back(m);
  }
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_TRUE(posted[0].down && posted[0].vk == 0x4D);
  EXPECT_EQ(posted[0].lparam, (scan << 16) | 1);
  EXPECT_TRUE(!posted[1].down && posted[1].vk == 0x4D);
  EXPECT_EQ(posted[1].lparam, 0xC0000000u | (scan << 16) | 1);
  // SendInput: one event by key code, one by scan code, each down and up.
  EXPECT_EQ(presses(0x4D, false).size(), 1u);
  EXPECT_EQ(presses(0, false).size(), 1u);
  EXPECT_EQ(presses(0, false)[0].lparam, (scan << 16) | 1);
}

// Under Wine with no window that qualifies (the game's own hidden, a small one in front):
// the press goes by SendInput alone and nothing is posted. The search runs again at the
// next press and finds the window once it shows; Wine is probed at the first press only.
TEST_F(AutoOpen, UnderWineWithoutAGameWindowNothingIsPostedAndTheNextPressLooksAgain) {
  HWND small = make_window("small", 200, 200, true);
  ShowWindow(window_, SW_HIDE);
  SetForegroundWindow(small);
  pump();
  to_idle_look();
  ASSERT_EQ(autoopen.state, AUTOOPEN_WAIT_FEED);
  EXPECT_EQ(injection_state.wine, WINE_PRESENT);
  EXPECT_EQ(injection_state.game_window, nullptr);
  EXPECT_EQ(presses(0x4D, false).size(), 1u);
  EXPECT_TRUE(presses(0x4D, true).empty());

  ShowWindow(window_, SW_SHOW);
  pump();
  pressed_ago(2600);
  step();
  ASSERT_EQ(autoopen.presses, 2);
  EXPECT_EQ(injection_state.game_window, window_);
  EXPECT_EQ(presses(0x4D, true).size(), 1u);

  // Probed once: a state already known is not probed again.
  injection_state.wine = WINE_ABSENT;
  pressed_ago(2600);
  step();
  ASSERT_EQ(autoopen.presses, 3);
  EXPECT_EQ(injection_state.wine, WINE_ABSENT);
  EXPECT_EQ(presses(0x4D, true).size(), 1u);
}

TEST_F(AutoOpen, OutsideWineOnlySendInputDeliversAndNoWindowIsLookedFor) {
  injection_state.wine = WINE_ABSENT;
  to_idle_look();
  EXPECT_EQ(autoopen.state, AUTOOPEN_WAIT_FEED);
  EXPECT_EQ(injection_state.game_window, nullptr);
  EXPECT_EQ(presses(0x4D, false).size(), 1u);
  EXPECT_TRUE(presses(0x4D, true).empty());
}

TEST_F(AutoOpen, AFeedFromBeforeTheRunDoesNotCount) {
  poi_feed_captured.store(1);
  to_idle_look();
  step();
  EXPECT_EQ(autoopen.state, AUTOOPEN_WAIT_FEED);
  EXPECT_EQ(poi_feed_captured.load(), 0);
}

TEST_F(AutoOpen, TheFeedLeadsToTheCloseKeyMoreThan2200msLaterWithEscapesScanCode) {
  to_idle_look();
  poi_feed_captured.store(1);
  step();
  EXPECT_EQ(autoopen.state, AUTOOPEN_CLOSING);
  EXPECT_EQ(log_lines().back(), CAPTURED);
  EXPECT_EQ(poi_feed_captured.load(), 1) << "the flag is left set";
  step_before(autoopen.capture_time, 2100, 2200);
  EXPECT_EQ(autoopen.state, AUTOOPEN_CLOSING);
  EXPECT_TRUE(presses(0x1B, true).empty());
  autoopen.capture_time = GetTickCount64() - 2300;
  step();
  EXPECT_EQ(autoopen.state, AUTOOPEN_FINISHED);
  EXPECT_EQ(log_lines().back(), DONE);
  ASSERT_EQ(presses(0x1B, true).size(), 1u);
  EXPECT_EQ(presses(0x1B, true)[0].lparam, 0x00010001u);
  ASSERT_EQ(presses(0, false).size(), 2u);                 // the scan-code events: M, then Escape
  EXPECT_EQ(presses(0, false)[1].lparam, 0x00010001u);     // Escape by scan code 0x01
  for (int i = 0; i < 40; ++i) step();
  EXPECT_EQ(presses(0x1B, true).size(), 1u) << "finished runs press nothing more";
}

TEST_F(AutoOpen, AGameThatIgnoresTheKeyGetsFivePressesMoreThan2500msApartThenTheRunGivesUp) {
  to_idle_look();
  for (int press = 2; press <= 5; ++press) {
    step_before(autoopen.press_time, 2400, 2500);
    EXPECT_EQ(autoopen.presses, press - 1) << "a repeat within 2.5 s";
    pressed_ago(2600);
    step();
    EXPECT_EQ(autoopen.presses, press);
  }
  step_before(autoopen.press_time, 2400, 2500);
  EXPECT_EQ(autoopen.state, AUTOOPEN_WAIT_FEED);
  pressed_ago(2600);
  step();
  EXPECT_EQ(autoopen.state, AUTOOPEN_FINISHED);
  EXPECT_EQ(log_lines().back(), GAVE_UP);
  EXPECT_EQ(presses(0x4D, true).size(), 5u);
  EXPECT_EQ(presses(0x4D, false).size(), 5u);
  EXPECT_TRUE(presses(0x1B, false).empty());
  EXPECT_EQ(log_count(INJECTING_M), 1);
}

TEST_F(AutoOpen, AFeedAfterRepeatsStillClosesTheMap) {
  to_idle_look();
  pressed_ago(2600);
  step();
  pressed_ago(2600);
  step();
  EXPECT_EQ(autoopen.presses, 3);
  poi_feed_captured.store(1);
  pressed_ago(2600);
  step();
  EXPECT_EQ(autoopen.state, AUTOOPEN_CLOSING);
  EXPECT_EQ(autoopen.presses, 3);
}

TEST_F(AutoOpen, ANilSettingEndsTheRunWithoutAKeyOrALineAndFalseEnablesIt) {
  lua("minimap_autoopen = nil");
  to_idle_look();
  EXPECT_EQ(autoopen.state, AUTOOPEN_FINISHED);
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(count_lines_starting(log_lines(), "auto-open:"), 0);
  lua("minimap_autoopen = false; minimap_freshload = true");
  step();
  to_idle_look();
  EXPECT_EQ(autoopen.state, AUTOOPEN_WAIT_FEED);
  EXPECT_EQ(log_lines().back(), INJECTING_M);
}

TEST_F(AutoOpen, OutOfTheGameNoRunStartsAndNoRepeatCounts) {
  lua("minimap_ingame = nil");
  to_idle_look();
  EXPECT_EQ(autoopen.state, AUTOOPEN_IDLE);
  lua("minimap_ingame = true");
  to_idle_look();
  EXPECT_EQ(autoopen.state, AUTOOPEN_WAIT_FEED);
  lua("minimap_ingame = nil");
  pressed_ago(9000);
  step();
  EXPECT_EQ(autoopen.presses, 1);
  lua("minimap_ingame = true");
  step();
  EXPECT_EQ(autoopen.presses, 2);
  EXPECT_EQ(presses(0x4D, false).size(), 2u);
}

TEST_F(AutoOpen, WhileAnotherProgramIsInFrontNoKeyIsPressedAndThePressWaits) {
  other_program other(desktop_);
  ASSERT_TRUE(other.up());
  // The first press waits.
  to_idle_look();
  to_idle_look();
  EXPECT_EQ(autoopen.state, AUTOOPEN_IDLE);
  EXPECT_EQ(count_lines_starting(log_lines(), "auto-open:"), 0);
  other.close();
  pump();
  to_idle_look();
  EXPECT_EQ(autoopen.state, AUTOOPEN_WAIT_FEED);
  EXPECT_EQ(log_lines().back(), INJECTING_M);

  // A repeat waits and does not count.
  other_program again(desktop_);
  ASSERT_TRUE(again.up());
  pressed_ago(9000);
  for (int i = 0; i < 5; ++i) step();
  EXPECT_EQ(autoopen.presses, 1);
  EXPECT_EQ(autoopen.state, AUTOOPEN_WAIT_FEED);
  again.close();
  pump();
  step();
  EXPECT_EQ(autoopen.presses, 2);

  // So does the close key.
  poi_feed_captured.store(1);
  step();
  ASSERT_EQ(autoopen.state, AUTOOPEN_CLOSING);
  other_program third(desktop_);
  ASSERT_TRUE(third.up());
  autoopen.capture_time = GetTickCount64() - 5000;
  for (int i = 0; i < 5; ++i) step();
  EXPECT_EQ(autoopen.state, AUTOOPEN_CLOSING);
  third.close();
  pump();
  step();
  EXPECT_EQ(autoopen.state, AUTOOPEN_FINISHED);
  EXPECT_EQ(presses(0x1B, true).size(), 1u);
  EXPECT_EQ(presses(0x4D, true).size(), 2u) << "keys pressed while the other program was in front";
}

// The close key held back by another program's window, and the player back in the world
// meanwhile (the compass fed since the feed): the run ends with no close key, which would
// land on the world and open the game's menu, then or once the game is in front again.
TEST_F(AutoOpen, ACloseKeyHeldBackWhileTheWorldIsShownAgainIsNeverPressed) {
  enum class when { held_back_in_the_same_frame, held_back_earlier, while_the_other_program_goes };
  int run = 0;
  for (when compass : {when::held_back_in_the_same_frame, when::held_back_earlier, when::while_the_other_program_goes}) {
    SCOPED_TRACE(++run);
    autoopen_reset();
    compass_fed();  // the world before the run does not count
    closing_due();
    {
      other_program other(desktop_);
      ASSERT_TRUE(other.up());
      if (compass == when::held_back_in_the_same_frame) compass_fed();
      step();
      if (compass == when::held_back_earlier) {
        EXPECT_EQ(autoopen.state, AUTOOPEN_CLOSING) << "the map is still open: the close key waits";
        compass_fed();
        step();
      }
      if (compass == when::while_the_other_program_goes) {
        for (int i = 0; i < 5; ++i) step();
        EXPECT_EQ(autoopen.state, AUTOOPEN_CLOSING) << "the map is still open: the close key waits";
        compass_fed();
      }
    }
    pump();
    step();
    EXPECT_EQ(autoopen.state, AUTOOPEN_FINISHED);
    EXPECT_EQ(log_count(DONE), run);
    for (int i = 0; i < 20; ++i) step();
    EXPECT_TRUE(presses(0x1B, true).empty());
    EXPECT_TRUE(presses(0x1B, false).empty());
  }
}

// With the map still open, the held-back close key goes as soon as the game is in front,
// whatever the compass did before the feed; with the game in front all along it goes when
// due, even if the compass was fed since.
TEST_F(AutoOpen, ACloseKeyHeldBackWhileTheMapIsOpenOrNeverHeldBackIsPressed) {
  compass_fed();
  closing_due();
  {
    other_program other(desktop_);
    ASSERT_TRUE(other.up());
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(autoopen.state, AUTOOPEN_CLOSING);
  }
  pump();
  step();
  EXPECT_EQ(autoopen.state, AUTOOPEN_FINISHED);
  EXPECT_EQ(log_count(DONE), 1);
  EXPECT_EQ(presses(0x1B, true).size(), 1u);

  lua("minimap_freshload = true");
  step();
  closing_due();
  compass_fed();
  step_before(autoopen.capture_time, 0, AUTOOPEN_CLOSE_AFTER_MS);
  EXPECT_EQ(autoopen.state, AUTOOPEN_CLOSING);
  autoopen.capture_time = GetTickCount64() - 2300;
  step();
  EXPECT_EQ(autoopen.state, AUTOOPEN_FINISHED);
  EXPECT_EQ(presses(0x1B, true).size(), 2u);
}

TEST_F(AutoOpen, ASaveLoadWhileClosingReturnsToIdleAndThatRunsCloseKeyIsNeverPressed) {
  to_idle_look();
  poi_feed_captured.store(1);
  step();
  ASSERT_EQ(autoopen.state, AUTOOPEN_CLOSING);
  lua("minimap_freshload = true");
  step();
  EXPECT_EQ(autoopen.state, AUTOOPEN_IDLE);
  autoopen.capture_time = GetTickCount64() - 5000;
  to_idle_look();
  EXPECT_EQ(autoopen.state, AUTOOPEN_WAIT_FEED);
  EXPECT_TRUE(presses(0x1B, false).empty());
  EXPECT_EQ(log_count(INJECTING_M), 2);
}

// Keyboard and window calls on a desktop of the test's own: the default desktop would
// keep a desktop process of Wine's running, and with it the test runner's output open.
void enter_own_desktop(const char* purpose) { ASSERT_TRUE(desktop::enter(desktop::own_name(purpose))); }

TEST(KeyInjection, FiveKeysHaveFixedScanCodes) {
  enter_own_desktop("tick-scan");
  EXPECT_EQ(scan_code_for(0x08), 0x0E);
  EXPECT_EQ(scan_code_for(0x09), 0x0F);
  EXPECT_EQ(scan_code_for(0x0D), 0x1C);
  EXPECT_EQ(scan_code_for(0x1B), 0x01);
  EXPECT_EQ(scan_code_for(0x20), 0x39);
  EXPECT_EQ(scan_code_for(0x4D), MapVirtualKeyA(0x4D, MAPVK_VK_TO_VSC));
  EXPECT_EQ(key_message_lparam(0x01, true), 0x00010001);
  EXPECT_EQ(key_message_lparam(0x01, false), static_cast<LPARAM>(0xC0010001u));
}

TEST(KeyInjection, TheGameWindowIsAVisibleWindowOfThisProcessLargerThan200Each) {
  enter_own_desktop("tick-window");
  HWND narrow = make_window("narrow", 200, 600, true);
  HWND low = make_window("low", 600, 200, true);
  HWND hidden = make_window("hidden", 800, 600, false);
  HWND just = make_window("just", 201, 201, true);
  injection_state.game_window = nullptr;
  EXPECT_TRUE(enum_game_window(narrow, 0));
  EXPECT_TRUE(enum_game_window(low, 0));
  EXPECT_TRUE(enum_game_window(hidden, 0));
  EXPECT_EQ(injection_state.game_window, nullptr);
  EXPECT_FALSE(enum_game_window(just, 0));
  EXPECT_EQ(injection_state.game_window, just);
}
