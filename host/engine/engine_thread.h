// A thread of the stand-in engine's own (the UI thread, the objective thread): started
// once, repeating its work at an interval the game may change, stopped and joined.
#pragma once
#include <windows.h>

#include <atomic>

namespace qz {
class engine_thread {
 public:
  explicit engine_thread(int interval_ms) : interval_ms_(interval_ms) {}

  // Starts `body` unless it runs already; the new interval counts either way.
  void start(int interval_ms, LPTHREAD_START_ROUTINE body) {
    interval_ms_.store(interval_ms);
    if (running_.exchange(true)) return;
    handle_ = CreateThread(nullptr, 0, body, nullptr, 0, nullptr);
  }
  // Tells the body to end and waits until it has.
  void stop() {
    if (!running_.exchange(false)) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
  }
  // For the body: go on while this is true, and pause() after each round.
  bool running() const { return running_.load(); }
  int interval_ms() const { return interval_ms_.load(); }
  void pause() const {
    const int interval = interval_ms_.load();
    Sleep(interval > 0 ? static_cast<DWORD>(interval) : 0);
  }

 private:
  HANDLE handle_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<int> interval_ms_;
};
}  // namespace qz
