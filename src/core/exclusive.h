// A scope that holds a slim reader/writer lock exclusively: the plug-in's one lock idiom.
#pragma once
#include <windows.h>

class exclusive {
 public:
  explicit exclusive(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
  ~exclusive() { ReleaseSRWLockExclusive(&lock_); }
  exclusive(const exclusive&) = delete;
  exclusive& operator=(const exclusive&) = delete;

 private:
  SRWLOCK& lock_;
};
