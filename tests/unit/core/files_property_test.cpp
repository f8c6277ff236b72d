// Properties of the files the user and the pak leave beside the log: any key file gives a
// valid key or the default, and any settings text comes back as it was saved.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/key_files.h"
#include "core/settings_file.h"
#include "property.h"
#include "temp_folder.h"

namespace {
// Bytes of every value, rich in the ones the readers look at.
std::string any_bytes(prop::Source& s, int max) {
  std::string bytes(static_cast<size_t>(s.length(max)), 'a');
  for (char& c : bytes) c = s.chance(40) ? s.byte() : s.one_of("F1\r\n 9gZ0\x1A\t");
  return bytes;
}

std::string upper(char c) { return std::string(1, (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c); }

// A key file that names a key, and the key it names; or any bytes, naming none for sure.
struct KeyFile {
  bool exists;
  std::string content;
  int named;  // -1: not known from the content's form
};

KeyFile panel_key_file(prop::Source& s) {
  KeyFile file{!s.chance(10), "", -1};
  switch (s.below(4)) {
    case 0: {
      const int n = s.between(1, 12);
      file.content = (s.chance(50) ? "f" : "F") + std::to_string(n);
      file.named = 0x6F + n;  // VK_F1 - 1 + n
      break;
    }
    case 1: {
      const char letter = static_cast<char>((s.chance(50) ? 'a' : 'A') + s.below(26));
      file.content = std::string(1, letter) + (s.chance(50) ? " " : "");
      file.named = upper(letter)[0];
      break;
    }
    case 2: {
      const int code = s.between(1, 255);
      file.content = std::to_string(code);
      file.named = code;
      break;
    }
    default: file.content = any_bytes(s, 40); return file;
  }
  // Whatever follows the first line is not read.
  file.content += s.chance(50) ? "\r\n" : "\n";
  file.content += any_bytes(s, 40);
  return file;
}

class FilesProperty : public ::testing::Test {
 protected:
  void SetUp() override { TempFolder::point_log_into(folder_.path()); }
  // Writes or removes the file beside the log.
  void place(const char* name, bool exists, const std::string& content) {
    DeleteFileA(folder_.file(name).c_str());
    if (exists) ASSERT_TRUE(write_file(folder_.file(name), content));
  }
  TempFolder folder_;
};
}  // namespace

// Any bytes in the two key files: the map key is the first byte in upper case when it is
// printable and not a blank, else the default; the panel key is a key code 1..255, the
// key a well-formed first line names, or the default; the same files give the same keys.
TEST_F(FilesProperty, AnyKeyFileGivesAValidKeyOrTheDefault) {
  prop::check([this](prop::Source& s) -> std::string {
    const bool map_exists = !s.chance(10);
    const std::string map_content = any_bytes(s, 20);
    const KeyFile panel = panel_key_file(s);
    const std::string context = "map key file " + (map_exists ? prop::show(map_content) : "missing") +
                                ", panel key file " + (panel.exists ? prop::show(panel.content) : "missing") + ": ";
    place(MAP_KEY_FILE_NAME, map_exists, map_content);
    place(PANEL_KEY_FILE_NAME, panel.exists, panel.content);

    uint16_t keys[2][2];
    for (auto& loaded : keys) {
      map_key = DEFAULT_MAP_KEY;
      panel_key = DEFAULT_PANEL_KEY;
      map_key_from_config.store(0);
      load_key_files();
      loaded[0] = map_key;
      loaded[1] = panel_key;
    }
    if (keys[0][0] != keys[1][0] || keys[0][1] != keys[1][1]) return context + "the same files gave other keys";

    const unsigned char first = map_exists && !map_content.empty() ? map_content[0] : 0;
    const uint16_t map_expected = first >= 33 && first <= 126 ? upper(static_cast<char>(first))[0] : DEFAULT_MAP_KEY;
    if (map_key != map_expected) return context + "map key " + std::to_string(map_key);
    if (map_key_from_config.load() != ((first >= 33 && first <= 126) ? 1 : 0))
      return context + "map key taken from the file: " + std::to_string(map_key_from_config.load());
    if (panel_key < 1 || panel_key > 255) return context + "panel key " + std::to_string(panel_key);
    if (panel.exists && panel.named >= 0 && panel_key != panel.named)
      return context + "panel key " + std::to_string(panel_key) + ", the file names " + std::to_string(panel.named);
    if (!panel.exists && panel_key != DEFAULT_PANEL_KEY) return context + "panel key without a file";
    return "";
  });
}

// Any text the pak could publish (no NUL, up to the 4095 bytes kept): saved, then read
// at the next start, it is the same text.
TEST_F(FilesProperty, AnySettingsTextComesBackAsItWasSaved) {
  read_settings_file();  // the settings path beside the log
  prop::check([](prop::Source& s) -> std::string {
    std::string text = s.chance(10) ? std::string(SETTINGS_CAPACITY - 1, 'a') : any_bytes(s, SETTINGS_CAPACITY - 1);
    for (char& c : text)
      if (c == '\0') c = '0';
    if (!write_settings_file(text.data(), text.size())) return prop::show(text) + ": not saved";
    settings_text[0] = '\0';
    read_settings_file();
    if (settings_text != text)
      return prop::show(text) + ": read back as " + prop::show(settings_text) + " (" +
             std::to_string(strlen(settings_text)) + " of " + std::to_string(text.size()) + " bytes)";
    return "";
  });
}
