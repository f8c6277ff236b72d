/*
 * Tests the start-up log and settings helpers. log_write appends a line prefixed with the uptime
 * in milliseconds and ending in CR LF to the file named by log_path. log_rotate moves that file to
 * a ".prev" name. path_beside builds a file path in the same folder as another path within
 * PATH_CAPACITY. read_settings_file loads a settings file into settings_text. Most tests first
 * point the log into a fresh temporary folder.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <regex>
#include <string>

#include "startup/log.h"
#include "startup/settings_file.h"
#include "temp_folder.h"

namespace {
// The settings tests depend on this too: afterwards, settings_path lies in the same folder as the
// log.
void point_log_into(const std::string& dir) { TempFolder::point_log_into(dir); }
}  // namespace

TEST(LogFile, LineCarriesUptimePrefixAndEndsInCrLf) {
  TempFolder folder;
  const std::string& dir = folder.path();
  point_log_into(dir);
  const unsigned long long before = GetTickCount64();
  log_write("hook %s ok", "Update");
  const unsigned long long after = GetTickCount64();
  const std::string text = read_file(log_path);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(\[t\+(\d+)ms\] hook Update ok\r\n)"))) << text;
  // The stamp must fall between the tick counts read before and after the write, so it is the
  // uptime at the moment of writing.
  const unsigned long long stamp = std::stoull(m[1]);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
}

TEST(LogFile, PointerPrintsAsSixteenLowerCaseHexDigits) {
  TempFolder folder;
  const std::string& dir = folder.path();
  point_log_into(dir);
  log_write("QZGame.dll base=%p", reinterpret_cast<void*>(0x7ff6a1b20000ULL));
  // %p prints zero-padded to 16 lower-case hex digits.
  EXPECT_NE(read_file(log_path).find("] QZGame.dll base=00007ff6a1b20000\r\n"), std::string::npos);
}

TEST(LogFile, LongLineIsWrittenWhole) {
  TempFolder folder;
  const std::string& dir = folder.path();
  point_log_into(dir);
  // The 20000-character line must come out whole, with no cut.
  const std::string long_text(20000, 'x');
  log_write("%s|end", long_text.c_str());
  EXPECT_NE(read_file(log_path).find(long_text + "|end\r\n"), std::string::npos);
}

TEST(LogFile, LinesAppendAcrossCalls) {
  TempFolder folder;
  const std::string& dir = folder.path();
  point_log_into(dir);
  log_write("one");
  log_write("two %d", 2);
  const std::string text = read_file(log_path);
  EXPECT_LT(text.find("] one\r\n"), text.find("] two 2\r\n"));
}

TEST(LogFile, UnopenableLogDropsTheLineAndNothingElse) {
  TempFolder folder;
  const std::string& dir = folder.path();
  point_log_into(dir);
  // A folder at the log's path makes the open fail. Once it is removed, the next write must
  // succeed, so a failure leaves no lasting state.
  ASSERT_TRUE(CreateDirectoryA(log_path, nullptr));  // a folder where the file should be
  log_write("lost");
  RemoveDirectoryA(log_path);
  log_write("kept");
  const std::string text = read_file(log_path);
  EXPECT_EQ(text.find("lost"), std::string::npos);
  EXPECT_NE(text.find("] kept\r\n"), std::string::npos);
}

TEST(LogFile, RotationKeepsExactlyOnePreviousGeneration) {
  TempFolder folder;
  const std::string& dir = folder.path();
  point_log_into(dir);
  const std::string prev = std::string(log_path) + ".prev";
  write_file(prev, "older run\n");
  write_file(log_path, "last run\n");
  log_rotate();
  // The current log replaces the older ".prev" file, and no current log remains.
  EXPECT_EQ(read_file(prev), "last run\n");
  bool found = true;
  read_file(log_path, &found);
  EXPECT_FALSE(found);
}

TEST(LogFile, FirstRunRotationDoesNothing) {
  TempFolder folder;
  const std::string& dir = folder.path();
  point_log_into(dir);
  log_rotate();
  bool found = true;
  read_file(std::string(log_path) + ".prev", &found);
  EXPECT_FALSE(found);
}

TEST(LogFile, RotationIsSkippedWhenThePrevNameWouldNotFit) {
  // 255 characters: the log name fits the buffer, the ".prev" name would not.
  std::string path(255, 'a');
  // log_path is set directly and no folder is made: 255 characters plus the NUL fit, while adding
  // ".prev" would need 261.
  memcpy(log_path, path.c_str(), path.size() + 1);
  log_rotate();  // must not write past its buffer or touch any file
  EXPECT_EQ(std::string(log_path), path);
}

struct PathCase {
  const char* source;
  const char* name;
  bool fits;
  const char* expected;
};

TEST(PathBeside, ReplacesTheFileNameAfterTheLastBackslash) {
  const PathCase cases[] = {
      {"C:\\Games\\QZ\\DARIDodadir.asi", "daridodadir_asi.log", true, "C:\\Games\\QZ\\daridodadir_asi.log"},
      {"C:\\a\\b\\c.asi", "daridodadir.cfg", true, "C:\\a\\b\\daridodadir.cfg"},
      {"noslash.asi", "daridodadir_asi.log", true, "daridodadir_asi.log"},
      {"C:\\", "x.txt", true, "C:\\x.txt"},
  };
  for (const PathCase& c : cases) {
    char out[PATH_CAPACITY];
    EXPECT_EQ(path_beside(c.source, c.name, out), c.fits) << c.source;
    EXPECT_STREQ(out, c.expected) << c.source;
  }
}

TEST(PathBeside, RefusesANameThatWouldRunPastTheBuffer) {
  // A 250-character folder leaves room for 9 characters and the NUL.
  std::string source = "C:\\" + std::string(246, 'd') + "\\m.asi";
  char out[PATH_CAPACITY + 8];
  // The 8 filled bytes past PATH_CAPACITY must keep their value, which shows that nothing is
  // written beyond the buffer.
  memset(out, 0x5A, sizeof out);
  char(&bounded)[PATH_CAPACITY] = *reinterpret_cast<char(*)[PATH_CAPACITY]>(out);
  EXPECT_FALSE(path_beside(source.c_str(), "daridodadir_mapkey.txt", bounded));
  // A refused path leaves the output as an empty string.
  EXPECT_STREQ(out, "");
  for (int i = PATH_CAPACITY; i < PATH_CAPACITY + 8; ++i) EXPECT_EQ(out[i], 0x5A);
  EXPECT_TRUE(path_beside(source.c_str(), "dd.cfg", bounded));
}

TEST(LogPath, SitsBesideTheModuleFile) {
  // With a null argument, the log path ends up beside the process's own module file.
  log_init_path(nullptr);
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  char expected[PATH_CAPACITY];
  ASSERT_TRUE(path_beside(exe, "daridodadir_asi.log", expected));
  EXPECT_STREQ(log_path, expected);
}

TEST(SettingsFile, ReadsAtMost4095BytesAndTerminates) {
  TempFolder folder;
  const std::string& dir = folder.path();
  point_log_into(dir);
  std::string text;
  for (int i = 0; i < 5000; ++i) text.push_back(static_cast<char>('a' + i % 26));
  write_file(dir + "\\daridodadir.cfg", text);
  read_settings_file();
  EXPECT_EQ(settings_loaded, 1);
  EXPECT_STREQ(settings_path, (dir + "\\daridodadir.cfg").c_str());
  // 5000 bytes are offered; 4095 are kept and one byte is left for the NUL.
  EXPECT_EQ(std::string(settings_text), text.substr(0, 4095));
}

TEST(SettingsFile, MissingFileLeavesTheTextEmptyButLoaded) {
  TempFolder folder;
  const std::string& dir = folder.path();
  point_log_into(dir);
  read_settings_file();
  EXPECT_EQ(settings_loaded, 1);
  // A missing file still marks the settings as loaded, with empty text.
  EXPECT_STREQ(settings_text, "");
}

TEST(SettingsFile, BytesAreReadUntranslated) {
  TempFolder folder;
  const std::string& dir = folder.path();
  point_log_into(dir);
  write_file(dir + "\\daridodadir.cfg", "a=1\r\nb=2\x1a tail");
  read_settings_file();
  // CR LF and the 0x1A byte are kept as they are, which a text-mode read would not do.
  EXPECT_STREQ(settings_text, "a=1\r\nb=2\x1a tail");
}
