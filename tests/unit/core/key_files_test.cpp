// The two key files beside the log: which keys they set and what they log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/key_files.h"
#include "temp_folder.h"

namespace {
// A key no case produces, so "kept" is told apart from "set to the default".
constexpr uint16_t PREVIOUS_PANEL_KEY = 0x42;
constexpr uint16_t PREVIOUS_MAP_KEY = 0x51;

class KeyFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TempFolder::point_log_into(folder_.path());
    map_key = PREVIOUS_MAP_KEY;
    panel_key = PREVIOUS_PANEL_KEY;
    map_key_from_config.store(0);
  }
  void start_fresh_log() { DeleteFileA(log_path); }

  TempFolder folder_;
};

std::string panel_line(uint16_t key) {
  char line[64];
  snprintf(line, sizeof line, "panel key set to 0x%02x from config", key);
  return line;
}
}  // namespace

TEST_F(KeyFilesTest, KeyFiles_PanelKeyFileNamesAKeyOrKeepsThePreviousOne) {
  struct Case {
    const char* content;
    uint16_t expected;
  };
  const Case cases[] = {
      {"F6", 0x75},   {"f12", 0x7B},   {"F13", PREVIOUS_PANEL_KEY}, {"F", 0x46},
      {"g", 0x47},    {"117", 0x75},   {"0x75", PREVIOUS_PANEL_KEY}, {"300", PREVIOUS_PANEL_KEY},
      {"", PREVIOUS_PANEL_KEY},        {"F1\r\n", 0x70},            {"G\n", 0x47},
      {"f0", PREVIOUS_PANEL_KEY},      {"Fx", PREVIOUS_PANEL_KEY},  {"ab", PREVIOUS_PANEL_KEY},
      {"F7\nF8\n", 0x76},              {"\n117", PREVIOUS_PANEL_KEY},
      // A second byte above 0x7F counts as signed, so it ends the word.
      {"g\xE9", 0x47},
      // Only the first 15 characters are read: "000000000000011".
      {"0000000000000117", 0x0B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("content \"") + c.content + "\"");
    start_fresh_log();
    panel_key = PREVIOUS_PANEL_KEY;
    ASSERT_TRUE(write_file(folder_.file(PANEL_KEY_FILE_NAME), c.content));

    load_key_files();

    EXPECT_EQ(panel_key, c.expected);
    EXPECT_EQ(log_lines(), std::vector<std::string>{panel_line(c.expected)});
    EXPECT_EQ(map_key, PREVIOUS_MAP_KEY) << "no map key file: the map key stays";
  }
}

TEST_F(KeyFilesTest, KeyFiles_MapKeyIsThePrintableFirstCharacterInUpperCase) {
  struct Case {
    const char* content;
    char expected;  // 0: nothing changes and nothing is logged
  };
  const Case cases[] = {
      {"m", 'M'},       {"Mx\n", 'M'}, {"k", 'K'},   {"7", '7'},    {"~", '~'},  {"!", '!'},
      {" m", 0},        {"\tm", 0},    {"\nm", 0},   {"", 0},       {"\x7f", 0}, {"\xC3\xA9", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("content \"") + c.content + "\"");
    start_fresh_log();
    map_key = PREVIOUS_MAP_KEY;
    map_key_from_config.store(0);
    ASSERT_TRUE(write_file(folder_.file(MAP_KEY_FILE_NAME), c.content));

    load_key_files();

    if (c.expected) {
      EXPECT_EQ(map_key, static_cast<uint16_t>(c.expected));
      EXPECT_EQ(map_key_from_config.load(), 1);
      EXPECT_EQ(log_lines(), std::vector<std::string>{std::string("map key set to '") + c.expected + "' from config"});
    } else {
      EXPECT_EQ(map_key, PREVIOUS_MAP_KEY);
      EXPECT_EQ(map_key_from_config.load(), 0);
      EXPECT_TRUE(log_lines().empty());
    }
    EXPECT_EQ(panel_key, PREVIOUS_PANEL_KEY) << "no panel key file: the panel key stays";
  }
}

TEST_F(KeyFilesTest, KeyFiles_MissingFilesChangeNothingAndLogNothing) {
  load_key_files();
  EXPECT_EQ(map_key, PREVIOUS_MAP_KEY);
  EXPECT_EQ(panel_key, PREVIOUS_PANEL_KEY);
  EXPECT_EQ(map_key_from_config.load(), 0);
  bool exists = true;
  read_file(log_path, &exists);
  EXPECT_FALSE(exists) << "nothing was logged, so no log file was created";
}

TEST_F(KeyFilesTest, KeyFiles_BothFilesAreReadTogether) {
  ASSERT_TRUE(write_file(folder_.file(MAP_KEY_FILE_NAME), "j\n"));
  ASSERT_TRUE(write_file(folder_.file(PANEL_KEY_FILE_NAME), "F9\n"));
  load_key_files();
  EXPECT_EQ(map_key, 'J');
  EXPECT_EQ(panel_key, 0x78);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"map key set to 'J' from config", panel_line(0x78)}));
}

// A directory so deep that the log name (19 characters) fits the 260-byte path but the
// map key file's name (22) does not, while the panel key file's (21) just does.
TEST_F(KeyFilesTest, KeyFiles_NameThatDoesNotFitTheBufferIsNotRead) {
  const size_t dir_length = PATH_CAPACITY - 1 - strlen(PANEL_KEY_FILE_NAME) - 1;  // without the backslash
  std::string dir = folder_.path();
  ASSERT_LT(dir.size() + 2, dir_length);
  dir += "\\" + std::string(dir_length - dir.size() - 1, 'd');
  ASSERT_EQ(dir.size(), dir_length);
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << GetLastError();
  TempFolder::point_log_into(dir);

  // A reader that cut the name to fit would open this file instead.
  const std::string cut_map_name = std::string(MAP_KEY_FILE_NAME, PATH_CAPACITY - 1 - dir_length - 1);
  ASSERT_TRUE(write_file(dir + "\\" + cut_map_name, "q"));
  ASSERT_TRUE(write_file(dir + "\\" + PANEL_KEY_FILE_NAME, "F8"));

  load_key_files();

  EXPECT_EQ(map_key, PREVIOUS_MAP_KEY);
  EXPECT_EQ(map_key_from_config.load(), 0);
  EXPECT_EQ(panel_key, 0x77);
  EXPECT_EQ(log_lines(), std::vector<std::string>{panel_line(0x77)});
}

TEST(KeyFilePath, KeyFiles_PathThatDoesNotFitIsNeverWrittenPastTheBuffer) {
  struct Guarded {
    char out[PATH_CAPACITY];
    char guard[32];
  };
  struct Case {
    size_t dir_length;  // characters before the last backslash
    bool fits;
  };
  const size_t name = strlen(MAP_KEY_FILE_NAME);
  const Case cases[] = {
      {PATH_CAPACITY - 2 - name, true},   // directory, backslash, name and NUL fill the buffer exactly
      {PATH_CAPACITY - 1 - name, false},  // one character more
      {PATH_CAPACITY - 3, false},         // the longest path the buffer keeps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir_length);
    const std::string source = std::string(c.dir_length, 'd') + "\\" + LOG_FILE_NAME;
    Guarded g;
    memset(&g, 0x5A, sizeof g);
    EXPECT_EQ(path_beside(source.c_str(), MAP_KEY_FILE_NAME, g.out), c.fits);
    if (c.fits) {
      EXPECT_EQ(std::string(g.out), source.substr(0, c.dir_length + 1) + MAP_KEY_FILE_NAME);
    } else {
      EXPECT_EQ(g.out[0], '\0');
    }
    for (char byte : g.guard) ASSERT_EQ(byte, 0x5A);
  }
}
