// A fresh folder per test, with the plug-in's log pointed into it, and file helpers.
#pragma once
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "whole_file.h"

class TempFolder {
 public:
  TempFolder() {
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    for (unsigned attempt = 0;; ++attempt) {
      path_ = std::string(base) + "daridodadir-test-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(attempt);
      if (CreateDirectoryA(path_.c_str(), nullptr)) break;
    }
  }
  ~TempFolder() { remove_tree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "\\" + name; }

  // Points log_path (and through it every file of the plug-in) into `directory`.
  static void point_log_into(const std::string& directory) {
    const std::string log = directory + "\\daridodadir_asi.log";
    snprintf(log_path, sizeof log_path, "%s", log.c_str());
  }

  static void remove_tree(const std::string& directory) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((directory + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string child = directory + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          remove_tree(child);
        } else {
          DeleteFileA(child.c_str());
        }
      } while (FindNextFileA(find, &entry));
      FindClose(find);
    }
    RemoveDirectoryA(directory.c_str());
  }

 private:
  std::string path_;
};

// Whole file, byte for byte; `exists` false when it cannot be opened.
inline std::string read_file(const std::string& path, bool* exists = nullptr) { return whole_file::read(path, exists); }

inline bool write_file(const std::string& path, const std::string& content) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = fwrite(content.data(), 1, content.size(), file) == content.size();
  return fclose(file) == 0 && ok;
}

// The log's lines without their "[t+...ms] " stamps and without the carriage return
// that the log's text mode adds on Windows.
inline std::vector<std::string> log_lines() {
  std::vector<std::string> lines;
  const std::string text = read_file(log_path);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t stamp_end = line.find("] ");
    if (line.rfind("[t+", 0) == 0 && stamp_end != std::string::npos) line.erase(0, stamp_end + 2);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

inline int count_lines_starting(const std::vector<std::string>& lines, const std::string& prefix) {
  int count = 0;
  for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0;
  return count;
}
