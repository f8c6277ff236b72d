/*
 * Tests the log writer, log rotation, building a file name beside another path, choosing the log
 * path from a module, and reading the settings file. Each test first points log_path into its own
 * temporary folder, so the files that log_write, log_rotate and read_settings_file touch land
 * there and are removed with it. path_beside is the shared step that puts a name after the last
 * backslash within PATH_CAPACITY bytes. The tests check that it never writes past that buffer and
 * that callers fall back or skip their work when it refuses.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <regex>
#include <string>

#include "core/log.h"
#include "core/settings_file.h"
#include "temp_folder.h"

namespace {
void point_log_into(const std::string& dir) { TempFolder::point_log_into(dir); }
}  // namespace

TEST(LogFile, LineCarriesUptimePrefixAndEndsInCrLf) {
  TempFolder folder;
  const std::string& dir = folder.path();
  point_log_into(dir);
  // The tick counts read just before and after log_write bound the millisecond stamp in the line's
  // prefix.
  const unsigned long long before = GetTickCount64();
  log_write("hook %s ok", "Update");
  const unsigned long long after = GetTickCount64();
  const std::string text = read_file(log_path);
  std::smatch m;
  // regex_match must match the whole file, so exactly one line was written, and it ends in CRLF.
  ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(\[t\+(\d+)ms\] hook Update ok\r\n)"))) << text;
  const unsigned long long stamp = std::stoull(m[1]);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
}

TEST(LogFile, PointerPrintsAsSixteenLowerCaseHexDigits) {
  TempFolder folder;
  const std::string& dir = folder.path();
  point_log_into(dir);
  // The expected text pads the pointer with leading zeros to a full 16 digits.
  log_write("QZGame.dll base=%p", reinterpret_cast<void*>(0x7ff6a1b20000ULL));
  EXPECT_NE(read_file(log_path).find("] QZGame.dll base=00007ff6a1b20000\r\n"), std::string::npos);
}

TEST(LogFile, LongLineIsWrittenWhole) {
  TempFolder folder;
  const std::string& dir = folder.path();
  point_log_into(dir);
  // 20000 characters make sure the line is not cut at any small fixed buffer size.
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
  // A directory at the log path makes opening the file fail. The line is lost, but once the
  // directory is removed the next call creates the file, so a failed open leaves nothing behind.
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
  // Rotation replaces the older ".prev" with the current log and leaves no current log behind.
  log_rotate();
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
  // A real log whose path is 255 characters: its ".prev" name would need 260 and a NUL.
  TempFolder folder;
  const std::string log_name = std::string("\\") + LOG_FILE_NAME;
  // The backslash before the new folder is the final 1, so folder, backslash, dir_length
  // characters and the backslash plus log name add up to 255. Adding ".prev" makes 260 characters
  // and a NUL.
  const size_t dir_length = 255 - log_name.size() - folder.path().size() - 1;
  const std::string dir = folder.path() + "\\" + std::string(dir_length, 'd');
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  const std::string path = dir + log_name;
  ASSERT_EQ(path.size(), 255u);
  // Copies the 255 characters and their NUL straight into log_path, bypassing the helper.
  memcpy(log_path, path.c_str(), path.size() + 1);
  ASSERT_TRUE(write_file(path, "last run\n"));

  log_rotate();

  // A skipped rotation leaves log_path and the file itself where they were.
  EXPECT_EQ(std::string(log_path), path);
  bool found = false;
  EXPECT_EQ(read_file(path, &found), "last run\n");
  EXPECT_TRUE(found) << "the log must stay where it is";
}

struct PathCase {
  const char* source;
  const char* name;
  bool fits;
  const char* expected;
};

// A source with no backslash gives the bare name, and "C:\" keeps its root backslash.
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
  // The 8 bytes past the buffer act as a guard; bounded views only the first PATH_CAPACITY bytes,
  // so path_beside gets the array type it takes, and any overrun shows in the guard bytes.
  char out[PATH_CAPACITY + 8];
  memset(out, 0x5A, sizeof out);
  char(&bounded)[PATH_CAPACITY] = *reinterpret_cast<char(*)[PATH_CAPACITY]>(out);
  // "daridodadir_mapkey.txt" is 22 characters, more than the 9 left; "dd.cfg" at 6 fits.
  EXPECT_FALSE(path_beside(source.c_str(), "daridodadir_mapkey.txt", bounded));
  EXPECT_STREQ(out, "");
  for (int i = PATH_CAPACITY; i < PATH_CAPACITY + 8; ++i) EXPECT_EQ(out[i], 0x5A);
  EXPECT_TRUE(path_beside(source.c_str(), "dd.cfg", bounded));
}

TEST(LogPath, SitsBesideTheModuleFile) {
  // With a null module, GetModuleFileNameA gives the executable's path, and log_init_path(nullptr)
  // must build the same name beside it.
  log_init_path(nullptr);
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  char expected[PATH_CAPACITY];
  ASSERT_TRUE(path_beside(exe, LOG_FILE_NAME, expected));
  EXPECT_STREQ(log_path, expected);
}

// No module path to be had, or a folder too long for the log name beside it: the log
// goes to the bare name in the current folder, and nothing is written past log_path.
TEST(LogPath, FallsBackToTheBareNameWithoutAUsableModulePath) {
  log_init_path(reinterpret_cast<HMODULE>(0x12340000));  // no module there: no name
  EXPECT_STREQ(log_path, LOG_FILE_NAME);

  TempFolder folder;
  const std::string module_name = "\\QZGame.dll";
  // The module's own path fits (256 characters), its folder plus the log name does not.
  const std::string dir = folder.path() + "\\" + std::string(256 - module_name.size() - folder.path().size() - 1, 'm');
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  const std::string module_path = dir + module_name;
  ASSERT_TRUE(CopyFileA("QZGame.dll", module_path.c_str(), FALSE));
  // DONT_RESOLVE_DLL_REFERENCES maps the copy without running its entry point or loading its
  // imports; only its file name is needed.
  const HMODULE module = LoadLibraryExA(module_path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(module, nullptr);
  // Filling log_path with 'x' removes every NUL, so the string check fails unless the fallback
  // writes a terminated name.
  memset(log_path, 'x', sizeof log_path);
  log_init_path(module);
  EXPECT_STREQ(log_path, LOG_FILE_NAME);
  FreeLibrary(module);
}

TEST(SettingsFile, ReadsAtMost4095BytesAndTerminates) {
  TempFolder folder;
  const std::string& dir = folder.path();
  point_log_into(dir);
  std::string text;
  // 5000 bytes cycling a to z with no NUL; only the first 4095 may be kept, with a terminator
  // after them.
  for (int i = 0; i < 5000; ++i) text.push_back(static_cast<char>('a' + i % 26));
  write_file(dir + "\\daridodadir.cfg", text);
  read_settings_file();
  EXPECT_EQ(settings_loaded, 1);
  EXPECT_STREQ(settings_path, (dir + "\\daridodadir.cfg").c_str());
  EXPECT_EQ(std::string(settings_text), text.substr(0, 4095));
}

TEST(SettingsFile, MissingFileLeavesTheTextEmptyButLoaded) {
  TempFolder folder;
  const std::string& dir = folder.path();
  point_log_into(dir);
  read_settings_file();
  EXPECT_EQ(settings_loaded, 1);
  EXPECT_STREQ(settings_text, "");
}

TEST(SettingsFile, BytesAreReadUntranslated) {
  TempFolder folder;
  const std::string& dir = folder.path();
  point_log_into(dir);
  // CRLF and a 0x1A byte must come back as written; a text-mode read would turn CRLF into LF and
  // stop at 0x1A.
  write_file(dir + "\\daridodadir.cfg", "a=1\r\nb=2\x1a tail");
  read_settings_file();
  EXPECT_STREQ(settings_text, "a=1\r\nb=2\x1a tail");
}
