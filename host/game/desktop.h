// A desktop of a process's own and another program's window in front on it: used by the
// stand-in game and by the unit tests that press keys, which start the game's
// --front-window mode beside them.
#pragma once
#include <windows.h>

#include <string>

namespace desktop {
// "<purpose>-<pid>": one name per process, so processes run side by side never share one.
inline std::string own_name(const char* purpose) {
  return std::string(purpose) + "-" + std::to_string(GetCurrentProcessId());
}

// Moves this thread onto a new desktop `name`. The keyboard state that SendInput changes
// and GetAsyncKeyState reads, and the foreground window, belong to a desktop.
inline bool enter(const std::string& name) {
  HDESK created = CreateDesktopA(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  return created && SetThreadDesktop(created);
}

// The events by which a program on `desktop` and the other program in front of it signal.
inline std::string other_close_event(const std::string& desktop) { return desktop + "-other-close"; }
inline std::string other_ready_event(const std::string& desktop) { return desktop + "-other-ready"; }

// A window of this thread, of class `class_name` (registered on first use) handled by `proc`.
inline HWND make_window(const char* class_name, WNDPROC proc, const char* title, int x, int y, int width, int height,
                        bool visible = true) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = class_name;
  RegisterClassA(&wc);  // fails harmlessly once the class is there
  // The first window on a desktop waits for Wine's desktop process, which a machine busy
  // with other work has started too late for that window (CreateWindowEx fails): the
  // window is made again, for two minutes at most.
  for (int second = 0;; ++second) {
    HWND made = CreateWindowExA(0, class_name, title, WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), x, y, width,
                                height, nullptr, nullptr, wc.hInstance, nullptr);
    if (made || second == 120) return made;
    Sleep(1000);
  }
}

// Another program whose window comes to the front of a desktop: the stand-in game in its
// --front-window mode, until it is closed (or this process ends).
class other_program {
 public:
  other_program() = default;
  ~other_program() { close(); }
  other_program(const other_program&) = delete;
  other_program& operator=(const other_program&) = delete;

  // Starting a Wine process takes seconds, and on a machine busy with other work more than
  // 20 s: the other program gets two minutes, and two more for its window, to come up or go.
  static constexpr DWORD WAIT_MS = 240000;

  // Starts `game_exe` in `folder` (null: this process's) on `desktop` and waits up to
  // WAIT_MS for its window. False when it did not start; error() then says why.
  bool start(const std::string& game_exe, const char* folder, const std::string& desktop) {
    close_ = CreateEventA(nullptr, TRUE, FALSE, other_close_event(desktop).c_str());
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, other_ready_event(desktop).c_str());
    std::string command =
        "\"" + game_exe + "\" --front-window " + desktop + " " + std::to_string(GetCurrentProcessId());
    STARTUPINFOA si{};
    si.cb = sizeof si;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &si, &process_)) {
      error_ = GetLastError();
      CloseHandle(ready);
      CloseHandle(close_);
      close_ = nullptr;
      return false;
    }
    HANDLE waits[2] = {ready, process_.hProcess};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, WAIT_MS);
    up_ = woke == WAIT_OBJECT_0;
    if (!up_) {
      timed_out_ = woke == WAIT_TIMEOUT;
      GetExitCodeProcess(process_.hProcess, &exit_code_);
    }
    CloseHandle(ready);
    return true;
  }
  bool running() const { return process_.hProcess != nullptr; }
  // Its window came up.
  bool up() const { return up_; }
  DWORD error() const { return error_; }
  // Why its window did not come up: the wait timed out, or the program ended with exit_code().
  bool timed_out() const { return timed_out_; }
  DWORD exit_code() const { return exit_code_; }
  // Tells it to close and waits up to WAIT_MS for it to end.
  void close() {
    if (!process_.hProcess) return;
    SetEvent(close_);
    WaitForSingleObject(process_.hProcess, WAIT_MS);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    CloseHandle(close_);
    process_ = PROCESS_INFORMATION{};
    close_ = nullptr;
    up_ = false;
  }

 private:
  PROCESS_INFORMATION process_{};
  HANDLE close_ = nullptr;
  bool up_ = false;
  bool timed_out_ = false;
  DWORD error_ = 0;
  DWORD exit_code_ = 0;
};
}  // namespace desktop
