// Settings hand-over to the pak and the save of its current text to daridodadir.cfg.
#include <windows.h>

#include <cstring>
#include <string>

#include "bridge/settings_sync.h"
#include "bridge_fixture.h"

namespace {
constexpr char SAVED_PREFIX[] = "settings saved to daridodadir.cfg";

std::string saved_line(size_t bytes) {
  return std::string(SAVED_PREFIX) + " (" + std::to_string(bytes) + " bytes)";
}
}  // namespace

class SettingsTest : public EngineLuaTest {
 protected:
  void SetUp() override {
    EngineLuaTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(lua(R"lua(
      test_loadcfg = {}
      function minimap_loadcfg(text) test_loadcfg[#test_loadcfg + 1] = text end
    )lua"),
              "nil");
  }

  // The start-up read, from a settings file with this content (null: no file).
  void start_up_with(const char* file_content) {
    if (file_content) ASSERT_TRUE(write_file(folder_.file(SETTINGS_FILE_NAME), file_content));
    read_settings_file();
    ASSERT_EQ(std::string(settings_path), folder_.file(SETTINGS_FILE_NAME));
    if (file_content) ASSERT_TRUE(DeleteFileA(settings_path)) << "the first save must create the file anew";
  }

  // The next frame finds the poll interval over (the last poll lies 2 s back).
  void sync_after_interval() {
    settings_sync_state.poll_time = GetTickCount64() - SETTINGS_POLL_INTERVAL_MS;
    sync_settings(L);
  }
  // The next frame comes right after a poll.
  void sync_within_interval() {
    settings_sync_state.poll_time = GetTickCount64();
    sync_settings(L);
  }

  void set_cfg_out(const std::string& lua_value) { ASSERT_EQ(lua("minimap_cfg_out = " + lua_value), "nil"); }
  std::string saved_file(bool* exists = nullptr) { return read_file(settings_path, exists); }
  int saved_lines() { return count_lines_starting(log_lines(), SAVED_PREFIX); }
};

TEST_F(SettingsTest, Settings_StartupTextIsHandedToThePakOnceInTheFirstFrame) {
  start_up_with("scale=2\r\nicons=on");
  const ptrdiff_t slot = engine_lua::top_slot(L);
  for (int frame = 0; frame < 5; ++frame) sync_after_interval();

  EXPECT_EQ(lua("return #test_loadcfg"), "1");
  EXPECT_EQ(lua("return test_loadcfg[1]"), "scale=2\r\nicons=on");
  EXPECT_EQ(settings_sync_state.pushed, 1);
  EXPECT_EQ(count_lines_starting(log_lines(), "pushed 0 cfg (pcall=0)"), 1);
  EXPECT_EQ(engine_lua::top_slot(L), slot);
}

TEST_F(SettingsTest, Settings_EmptyOrMissingFileNeverCallsLoadcfg) {
  for (const char* content : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(content ? "empty file" : "missing file");
    settings_sync_state.pushed = 0;
    settings_text[0] = '\0';
    start_up_with(content);
    for (int frame = 0; frame < 3; ++frame) sync_after_interval();
    EXPECT_EQ(settings_sync_state.pushed, 1) << "the hand-over is skipped for good";
    EXPECT_EQ(lua("return #test_loadcfg"), "0");
    EXPECT_EQ(count_lines_starting(log_lines(), "pushed "), 0);
  }
}

TEST_F(SettingsTest, Settings_NothingHappensBeforeTheStartupRead) {
  ASSERT_TRUE(write_file(folder_.file(SETTINGS_FILE_NAME), "x=1"));
  path_beside(log_path, SETTINGS_FILE_NAME, settings_path);
  strcpy(settings_text, "x=1");
  set_cfg_out("'x=2'");
  sync_settings(L);
  EXPECT_EQ(settings_sync_state.pushed, 0);
  EXPECT_EQ(settings_sync_state.poll_time, 0u);
  EXPECT_EQ(lua("return #test_loadcfg"), "0");
  EXPECT_EQ(saved_file(), "x=1");
}

TEST_F(SettingsTest, Settings_FirstFramePollsRightAfterTheHandOver) {
  // A pak that takes the start-up text as its current one: the first frame saves it
  // again, although the file held it already.
  ASSERT_EQ(lua("function minimap_loadcfg(text) minimap_cfg_out = text end"), "nil");
  start_up_with("zoom=3");
  const uint64_t before = GetTickCount64();
  sync_settings(L);
  const uint64_t after = GetTickCount64();

  EXPECT_GE(settings_sync_state.poll_time, before);
  EXPECT_LE(settings_sync_state.poll_time, after);
  EXPECT_EQ(saved_file(), "zoom=3");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"pushed 0 cfg (pcall=0)", saved_line(6)}));
}

TEST_F(SettingsTest, Settings_ChangedTextIsWrittenByteForByte) {
  start_up_with(nullptr);
  const std::string first = "a=1\r\nb=\xE4\xF6\n\tc=\"3\"";
  set_cfg_out("'a=1\\r\\nb=\\228\\246\\n\\tc=\"3\"'");
  const ptrdiff_t slot = engine_lua::top_slot(L);
  sync_after_interval();
  EXPECT_EQ(engine_lua::top_slot(L), slot);
  EXPECT_EQ(saved_file(), first);
  EXPECT_STREQ(settings_sync_state.saved, first.c_str());

  // A shorter text replaces the file entirely.
  set_cfg_out("'x'");
  sync_after_interval();
  EXPECT_EQ(saved_file(), "x");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{saved_line(first.size()), saved_line(1)}));
}

TEST_F(SettingsTest, Settings_SameTextIsWrittenOnce) {
  start_up_with(nullptr);
  set_cfg_out("'steady'");
  sync_after_interval();
  ASSERT_EQ(saved_file(), "steady");
  // Changed behind the plug-in's back: an unchanged pak text must not rewrite it.
  ASSERT_TRUE(write_file(settings_path, "edited elsewhere"));
  for (int poll = 0; poll < 5; ++poll) sync_after_interval();
  EXPECT_EQ(saved_file(), "edited elsewhere");
  EXPECT_EQ(saved_lines(), 1);
}

TEST_F(SettingsTest, Settings_TwoChangesBetweenPollsWriteOnlyTheLater) {
  start_up_with(nullptr);
  set_cfg_out("'v1'");
  sync_after_interval();
  set_cfg_out("'second'");
  sync_within_interval();
  set_cfg_out("'third!!'");
  sync_within_interval();
  EXPECT_EQ(saved_file(), "v1") << "no poll before the interval is over";

  sync_after_interval();
  EXPECT_EQ(saved_file(), "third!!");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{saved_line(2), saved_line(7)}));
}

TEST_F(SettingsTest, Settings_SavedTextIsBoundedLikeTheReadOne) {
  struct Case {
    const char* name;
    const char* value;
    std::string expected;
  };
  std::string long_text;
  for (int i = 0; i < 500; ++i) long_text += "0123456789";
  const Case cases[] = {
      {"NUL inside", "'keep\\0drop'", "keep"},
      {"5000 bytes", "string.rep('0123456789', 500)", long_text.substr(0, SETTINGS_CAPACITY - 1)},
  };
  start_up_with(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_cfg_out(c.value);
    sync_after_interval();
    EXPECT_EQ(saved_file(), c.expected);
    EXPECT_EQ(log_lines().back(), saved_line(c.expected.size()));
  }
}

// A save that fails is not remembered as saved: the next poll tries the same text again,
// silently, until the file takes it.
TEST_F(SettingsTest, Settings_FileLockedByAnotherProgramIsSavedOnceReleased) {
  start_up_with(nullptr);
  ASSERT_TRUE(write_file(settings_path, "old"));
  const HANDLE lock = CreateFileA(settings_path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  set_cfg_out("'new text'");
  for (int poll = 0; poll < 3; ++poll) sync_after_interval();
  EXPECT_EQ(settings_sync_state.saved[0], '\0') << "nothing counts as saved while the file is held";
  EXPECT_TRUE(log_lines().empty());
  CloseHandle(lock);
  EXPECT_EQ(saved_file(), "old");

  sync_after_interval();
  EXPECT_EQ(saved_file(), "new text");
  EXPECT_EQ(log_lines(), std::vector<std::string>{saved_line(8)});
  bool temp_left = true;
  read_file(std::string(settings_path) + SETTINGS_TEMP_SUFFIX, &temp_left);
  EXPECT_FALSE(temp_left);
}

// The new text never goes straight into the settings file: when it cannot be written
// whole beside it, the old file stays as it was.
TEST_F(SettingsTest, Settings_WriteThatCannotFinishLeavesTheOldFileIntact) {
  start_up_with(nullptr);
  ASSERT_TRUE(write_file(settings_path, "scale=2"));
  const std::string temp = std::string(settings_path) + SETTINGS_TEMP_SUFFIX;
  ASSERT_TRUE(CreateDirectoryA(temp.c_str(), nullptr));
  set_cfg_out("'scale=3'");
  sync_after_interval();
  sync_after_interval();
  EXPECT_EQ(saved_file(), "scale=2");
  EXPECT_TRUE(log_lines().empty());

  ASSERT_TRUE(RemoveDirectoryA(temp.c_str()));
  sync_after_interval();
  EXPECT_EQ(saved_file(), "scale=3");
  EXPECT_EQ(log_lines(), std::vector<std::string>{saved_line(7)});
}

TEST_F(SettingsTest, Settings_EmptyTextNeverEmptiesTheFile) {
  start_up_with(nullptr);
  ASSERT_TRUE(write_file(settings_path, "keep me"));
  set_cfg_out("''");
  for (int poll = 0; poll < 3; ++poll) sync_after_interval();
  EXPECT_EQ(saved_file(), "keep me");
  EXPECT_TRUE(log_lines().empty());
}

// The hand-over is tried in the first frame only: a pak that defines minimap_loadcfg
// later never gets the start-up text.
TEST_F(SettingsTest, Settings_LoadcfgMissingInTheFirstFrameIsNeverCalledLater) {
  start_up_with("scale=2");
  ASSERT_EQ(lua("minimap_loadcfg = nil"), "nil");
  sync_after_interval();
  ASSERT_EQ(lua("function minimap_loadcfg(text) test_loadcfg[#test_loadcfg + 1] = text end"), "nil");
  for (int frame = 0; frame < 5; ++frame) sync_after_interval();
  EXPECT_EQ(lua("return #test_loadcfg"), "0");
}

TEST_F(SettingsTest, Settings_CfgOutOfAnotherTypeIsNeitherReadNorWritten) {
  start_up_with(nullptr);
  for (const char* value : {"42", "{ 'text' }", "nil", "true", "function() return 'x' end",
                            "setmetatable({}, {__tostring = function() return 'x' end})"}) {
    SCOPED_TRACE(value);
    set_cfg_out(value);
    const ptrdiff_t slot = engine_lua::top_slot(L);
    sync_after_interval();
    EXPECT_EQ(engine_lua::top_slot(L), slot);
    EXPECT_EQ(settings_sync_state.saved[0], '\0');
  }
  bool exists = true;
  saved_file(&exists);
  EXPECT_FALSE(exists);
  EXPECT_TRUE(log_lines().empty());

  // The same poll takes a string as soon as there is one.
  set_cfg_out("'now a string'");
  sync_after_interval();
  EXPECT_EQ(saved_file(), "now a string");
}
