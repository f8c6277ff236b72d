// Panel key and arrow keys, pressed for real through SendInput and read back by the
// detour through GetAsyncKeyState. Each test process sits on a desktop of its own, so
// parallel tests never see each other's keys.
#include <string>
#include <vector>

#include "core/key_files.h"
#include "desktop.h"
#include "markers/call_function_detour.h"
#include "tick/panel_keys.h"
#include "tick_fixture.h"

using namespace tick_test;

namespace {
constexpr uint16_t VK_PANEL = 0x75;  // F6, the default panel key

std::vector<std::string> ui_calls(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const std::string& call : calls) {
    if (call.find("minimap_ui(") != std::string::npos) out.push_back(call);
  }
  return out;
}
}  // namespace

class PanelKeys : public TickTest {
 protected:
  void SetUp() override {
    // Before anything of this thread touches a window or the keyboard.
    ASSERT_TRUE(desktop::enter(desktop::own_name("tick-keys")));
    TickTest::SetUp();
    install_pak();
    menu_open.store(1);  // holds off the quest text, whose "pushed" lines would follow the key lines
    run_to(120);
    ASSERT_EQ(frame_state.bridge_verified, 1);
  }
  void TearDown() override {
    for (uint16_t vk : {VK_PANEL, uint16_t{0x41}, uint16_t{0x25}, uint16_t{0x26}, uint16_t{0x27}, uint16_t{0x28}}) {
      key(vk, false);
    }
  }

  static void key(uint16_t vk, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
    ASSERT_EQ((GetAsyncKeyState(vk) & 0x8000) != 0, down) << "the injected key did not reach the key state";
  }
  void tap(uint16_t vk) {
    key(vk, true);
    frame();
    key(vk, false);
    frame();
  }
  std::vector<std::string> ui() { return ui_calls(pak_call_names()); }
};

TEST_F(PanelKeys, HeldKeyTogglesOnceAndEachNewPressTogglesAgain) {
  key(VK_PANEL, true);
  for (int i = 0; i < 10; ++i) frame();
  EXPECT_EQ(ui(), std::vector<std::string>{"minimap_ui(\"toggle\")"});
  EXPECT_EQ(log_lines().back(), "panel key (0x75) pressed -> open");
  EXPECT_EQ(panel_key_state.open, 1);

  key(VK_PANEL, false);
  frame();
  key(VK_PANEL, true);
  frame();
  EXPECT_EQ(ui(), (std::vector<std::string>{"minimap_ui(\"toggle\")", "minimap_ui(\"toggle\")"}));
  EXPECT_EQ(log_lines().back(), "panel key (0x75) pressed -> close");
  EXPECT_EQ(count_lines_starting(log_lines(), "panel key"), 2);
  EXPECT_EQ(panel_key_state.open, 0);
}

TEST_F(PanelKeys, TheKeyFromTheKeyFileIsTheOnePolled) {
  panel_key = 0x41;  // "A" in the panel key file
  tap(VK_PANEL);
  EXPECT_TRUE(ui().empty());
  tap(0x41);
  EXPECT_EQ(ui(), std::vector<std::string>{"minimap_ui(\"toggle\")"});
  EXPECT_EQ(log_lines().back(), "panel key (0x41) pressed -> open");
}

TEST_F(PanelKeys, ArrowsAreIgnoredWhileThePanelIsClosed) {
  tap(0x26);
  tap(0x28);
  EXPECT_TRUE(ui().empty());
  EXPECT_EQ(panel_key_state.arrows_were_down[0], 0) << "polled while closed";
}

TEST_F(PanelKeys, OpenPanelSendsEachArrowOnceOnItsPressInTableOrder) {
  tap(VK_PANEL);
  for (uint16_t vk : {0x27, 0x25, 0x28, 0x26}) key(vk, true);  // down together, in reverse order
  frame();
  frame();
  EXPECT_EQ(ui(), (std::vector<std::string>{"minimap_ui(\"toggle\")", "minimap_ui(\"up\")", "minimap_ui(\"down\")",
                                            "minimap_ui(\"left\")", "minimap_ui(\"right\")"}));
  for (uint16_t vk : {0x25, 0x26, 0x27, 0x28}) key(vk, false);
  frame();
  tap(0x25);
  EXPECT_EQ(ui().back(), "minimap_ui(\"left\")");
  EXPECT_EQ(ui().size(), 6u);
}

TEST_F(PanelKeys, ArrowHeldWhileClosedCountsInTheFrameThePanelOpens) {
  key(0x25, true);
  frame();
  EXPECT_TRUE(ui().empty());
  key(VK_PANEL, true);
  frame();
  const std::vector<std::string> calls = ui_calls(pak_calls());
  const std::string frame_tag = std::to_string(engine_frame()) + " ";
  EXPECT_EQ(calls, (std::vector<std::string>{frame_tag + "minimap_ui(\"toggle\")", frame_tag + "minimap_ui(\"left\")"}));
}

TEST_F(PanelKeys, ArrowHeldThroughClosingDoesNotFireAgainOnReopening) {
  tap(VK_PANEL);
  key(0x27, true);
  frame();  // "right", recorded as down
  tap(VK_PANEL);  // closed with the arrow still held
  tap(VK_PANEL);  // opened again, arrow still held
  EXPECT_EQ(ui(), (std::vector<std::string>{"minimap_ui(\"toggle\")", "minimap_ui(\"right\")",
                                            "minimap_ui(\"toggle\")", "minimap_ui(\"toggle\")"}));
}
