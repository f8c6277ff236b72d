// Shared fixture of the bridge tests: the stand-in engine's real Lua state and a log
// in a folder of the test's own.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "bridge/lua_bridge.h"
#include "engine_lua.h"
#include "temp_folder.h"

class EngineLuaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = engine_lua::load();
    ASSERT_NE(engine_.L, nullptr) << "QZGame.dll not loadable from the working directory";
    L = engine_.L;
    TempFolder::point_log_into(folder_.path());
  }
  void TearDown() override {
    if (L) engine_lua::clear_test_globals(engine_);
  }

  std::string lua(const std::string& chunk) { return engine_lua::run(engine_, chunk); }

  std::string top_string() {
    char buffer[4096] = {};
    read_top_string(L, buffer, sizeof buffer);
    return buffer;
  }

  engine_lua::Engine engine_;
  lua_State* L = nullptr;
  TempFolder folder_;
};
