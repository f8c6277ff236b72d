// A frame loop for the update detour without the hook: the stand-in engine's own
// Update is the trampoline target, a small recording pak answers in the engine's Lua,
// and the four Lua entry points are counted on their way to the engine.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "engine_lua.h"
#include "lua_traffic.h"
#include "core/engine.h"
#include "temp_folder.h"
#include "tick/update_detour.h"

namespace tick_test {
using lua_traffic::ARG2;
using lua_traffic::ARG3;
using lua_traffic::ARG4;
using lua_traffic::traffic;
using lua_traffic::UPDATE_ANSWER;

// Every call of a minimap_ function as name("arg", ...) with %q-quoted arguments,
// prefixed by the engine frame it happened in.
constexpr char RECORDING_PAK[] = R"lua(
test_calls = {}
local function recorder(name)
  return function(...)
    local args = {}
    for i = 1, select("#", ...) do args[i] = string.format("%q", tostring((select(i, ...)))) end
    test_calls[#test_calls + 1] = engine_frame() .. " " .. name .. "(" .. table.concat(args, ",") .. ")"
  end
end
for _, name in ipairs{"minimap_asi", "minimap_apply", "minimap_apply_poi", "minimap_menu", "minimap_ui"} do
  _G[name] = recorder(name)
end
local record_ack = recorder("minimap_ack_load")
-- As the stand-in pak does: the acknowledgement clears the save-load flag.
function minimap_ack_load(...)
  record_ack(...)
  minimap_freshload = nil
end
)lua";

class TickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TempFolder::point_log_into(folder_.path());
    engine_ = engine_lua::load();
    ASSERT_NE(engine_.L, nullptr) << "QZGame.dll not found in the working directory";
    HMODULE module = GetModuleHandleA("QZGame.dll");
    engine_object_ = reinterpret_cast<void* (*)()>(GetProcAddress(module, "qz_engine_object"))();
    set_lua_ready_ = reinterpret_cast<void (*)(int)>(GetProcAddress(module, "qz_set_lua_ready"));
    engine_frame_ = reinterpret_cast<int64_t (*)()>(GetProcAddress(module, "qz_frame_number"));
    // The engine's own, unhooked Update at its fixed address.
    orig_update = reinterpret_cast<update_fn>(engine_address(engine_offset::Update));

    lua_traffic::count_calls();
    traffic.keep_lookups = true;
  }

  void install_pak() { ASSERT_EQ(lua(RECORDING_PAK), "nil"); }
  std::string lua(const std::string& chunk) { return engine_lua::run(engine_, chunk); }

  // One engine frame through the detour; checks that the engine's answer comes back.
  void frame() {
    const uint64_t answer = update_detour(engine_object_, ARG2, ARG3, ARG4);
    EXPECT_EQ(answer, UPDATE_ANSWER + static_cast<uint64_t>(engine_frame_()));
  }
  // Runs frames until the detour's frame number is `n`.
  void run_to(int32_t n) {
    while (frame_state.frame < n) frame();
  }
  void lua_ready(bool ready) { set_lua_ready_(ready ? 1 : 0); }
  int64_t engine_frame() { return engine_frame_(); }

  // The recorded pak calls, each "<engine frame> name(args)".
  std::vector<std::string> pak_calls() {
    std::vector<std::string> calls;
    const std::string all = lua("return table.concat(test_calls or {}, '\\n')");
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      calls.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    return calls;
  }
  // The recorded calls without their frame numbers.
  std::vector<std::string> pak_call_names() {
    std::vector<std::string> calls = pak_calls();
    for (std::string& call : calls) call.erase(0, call.find(' ') + 1);
    return calls;
  }

  TempFolder folder_;
  engine_lua::Engine engine_;
  void* engine_object_ = nullptr;
  void (*set_lua_ready_)(int) = nullptr;
  int64_t (*engine_frame_)() = nullptr;
};
}  // namespace tick_test
