// The shared C runtime switched to a locale that writes a decimal comma, as any module of
// the game may do (a German or French Windows, setlocale(LC_ALL, "")); back to "C" after.
#pragma once
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

class CommaLocale {
 public:
  CommaLocale() { set_ = setlocale(LC_ALL, "German_Germany.1252") != nullptr; }
  ~CommaLocale() { setlocale(LC_ALL, "C"); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // "%.1f" of 0.5 as the runtime writes it now: "0,5" once the locale took, so a test that
  // checks for it is known to run where "%.1f" alone would write commas.
  static std::string printf_half() {
    char text[16];
    snprintf(text, sizeof text, "%.1f", 0.5);
    return text;
  }
  bool took() const { return set_ && printf_half() == "0,5"; }

 private:
  bool set_ = false;
};
