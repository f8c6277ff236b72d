// A battery of calls into msvcrt, ucrtbase, kernelbase and ntdll whose printed results are
// the same on every run: the same text hooked and unhooked means the hooks pass through.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace battery {
// Every call goes through a pointer from GetProcAddress, so it reaches the DLL's exported
// code and cannot be inlined or resolved by the compiler.
template <typename Fn>
Fn resolve(const char* dll, const char* name) {
  // A DLL already in the process is used as loaded; otherwise it is loaded, and no FreeLibrary
  // follows.
  HMODULE module = GetModuleHandleA(dll);
  if (!module) module = LoadLibraryA(dll);
  // Null when the DLL cannot be loaded or lacks the export. The address is cast through void* to
  // Fn, so a mismatched Fn is not caught at compile time.
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

using compare_fn = int(__cdecl*)(const void*, const void*);

// One C runtime's exports, each resolved by name from the DLL given to the constructor; run()
// takes one instance for msvcrt and one for ucrtbase and runs the same calls against both.
struct crt {
  // Each member is a volatile pointer, so every call loads it afresh and the compiler cannot
  // replace the call with a builtin or a direct call.
  int(__cdecl* volatile sprintf)(char*, const char*, ...);
  // Holds _snprintf, which returns a negative value and may leave no terminator when the output
  // does not fit the count; writer::line allows for that.
  int(__cdecl* volatile snprintf)(char*, size_t, const char*, ...);
  void(__cdecl* volatile qsort)(void*, size_t, size_t, compare_fn);
  void*(__cdecl* volatile bsearch)(const void*, const void*, size_t, size_t, compare_fn);
  size_t(__cdecl* volatile strlen)(const char*);
  int(__cdecl* volatile strcmp)(const char*, const char*);
  const char*(__cdecl* volatile strstr)(const char*, const char*);
  long(__cdecl* volatile strtol)(const char*, char**, int);
  double(__cdecl* volatile strtod)(const char*, char**);
  int(__cdecl* volatile toupper)(int);
  int(__cdecl* volatile tolower)(int);
  // _toupper and _tolower convert without checking the case first, so the battery hands them only
  // 'q' and 'Q'.
  int(__cdecl* volatile underscore_toupper)(int);
  int(__cdecl* volatile underscore_tolower)(int);
  void*(__cdecl* volatile memcpy)(void*, const void*, size_t);
  void*(__cdecl* volatile memmove)(void*, const void*, size_t);
  void*(__cdecl* volatile memset)(void*, int, size_t);
  int(__cdecl* volatile memcmp)(const void*, const void*, size_t);
  // malloc, realloc and free come from the same DLL, and memory() uses one instance for all three,
  // so a block is freed by the runtime that allocated it.
  void*(__cdecl* volatile malloc)(size_t);
  void*(__cdecl* volatile realloc)(void*, size_t);
  void(__cdecl* volatile free)(void*);
  // A FILE* from this fopen is used only with this same instance's fwrite, fread and fclose.
  FILE*(__cdecl* volatile fopen)(const char*, const char*);
  size_t(__cdecl* volatile fwrite)(const void*, size_t, size_t, FILE*);
  size_t(__cdecl* volatile fread)(void*, size_t, size_t, FILE*);
  int(__cdecl* volatile fclose)(FILE*);
  int(__cdecl* volatile remove)(const char*);

  // Every export is resolved once, at construction; a missing one leaves its member null.
  explicit crt(const char* dll)
      : sprintf(resolve<decltype(sprintf)>(dll, "sprintf")),
        snprintf(resolve<decltype(snprintf)>(dll, "_snprintf")),
        qsort(resolve<decltype(qsort)>(dll, "qsort")),
        bsearch(resolve<decltype(bsearch)>(dll, "bsearch")),
        strlen(resolve<decltype(strlen)>(dll, "strlen")),
        strcmp(resolve<decltype(strcmp)>(dll, "strcmp")),
        strstr(resolve<decltype(strstr)>(dll, "strstr")),
        strtol(resolve<decltype(strtol)>(dll, "strtol")),
        strtod(resolve<decltype(strtod)>(dll, "strtod")),
        toupper(resolve<decltype(toupper)>(dll, "toupper")),
        tolower(resolve<decltype(tolower)>(dll, "tolower")),
        underscore_toupper(resolve<decltype(underscore_toupper)>(dll, "_toupper")),
        underscore_tolower(resolve<decltype(underscore_tolower)>(dll, "_tolower")),
        memcpy(resolve<decltype(memcpy)>(dll, "memcpy")),
        memmove(resolve<decltype(memmove)>(dll, "memmove")),
        memset(resolve<decltype(memset)>(dll, "memset")),
        memcmp(resolve<decltype(memcmp)>(dll, "memcmp")),
        malloc(resolve<decltype(malloc)>(dll, "malloc")),
        realloc(resolve<decltype(realloc)>(dll, "realloc")),
        free(resolve<decltype(free)>(dll, "free")),
        fopen(resolve<decltype(fopen)>(dll, "fopen")),
        fwrite(resolve<decltype(fwrite)>(dll, "fwrite")),
        fread(resolve<decltype(fread)>(dll, "fread")),
        fclose(resolve<decltype(fclose)>(dll, "fclose")),
        remove(resolve<decltype(remove)>(dll, "remove")) {}
};

// Win32 file, thread, time, critical-section and interlocked-list functions, resolved once from
// fixed DLLs: kernelbase for most, kernel32 for CreateThread, and ntdll's Rtl exports for sections
// and lists.
struct system {
  // CreateFileA, so file names are narrow strings like the CRT ones.
  HANDLE(WINAPI* volatile create_file)(const char*, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD, DWORD, HANDLE);
  BOOL(WINAPI* volatile write_file)(HANDLE, const void*, DWORD, DWORD*, OVERLAPPED*);
  BOOL(WINAPI* volatile read_file)(HANDLE, void*, DWORD, DWORD*, OVERLAPPED*);
  // Called with a null high part, which makes it a 32-bit move; that is enough for a 3000-byte
  // file.
  DWORD(WINAPI* volatile set_file_pointer)(HANDLE, LONG, LONG*, DWORD);
  BOOL(WINAPI* volatile close_handle)(HANDLE);
  BOOL(WINAPI* volatile delete_file)(const char*);
  HANDLE(WINAPI* volatile create_thread)(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE, void*, DWORD, DWORD*);
  // WaitForSingleObject; threads() passes INFINITE and counts a thread as joined only on
  // WAIT_OBJECT_0.
  DWORD(WINAPI* volatile wait)(HANDLE, DWORD);
  void(WINAPI* volatile system_time)(FILETIME*);
  BOOL(WINAPI* volatile performance_counter)(LARGE_INTEGER*);
  // Used in the order init, enter/leave pairs, then delete, as threads() does.
  void(WINAPI* volatile init_section)(CRITICAL_SECTION*);
  void(WINAPI* volatile enter_section)(CRITICAL_SECTION*);
  void(WINAPI* volatile leave_section)(CRITICAL_SECTION*);
  void(WINAPI* volatile delete_section)(CRITICAL_SECTION*);
  // The header and each entry must be 16-byte aligned.
  void(WINAPI* volatile init_slist)(SLIST_HEADER*);
  SLIST_ENTRY*(WINAPI* volatile push_slist)(SLIST_HEADER*, SLIST_ENTRY*);
  SLIST_ENTRY*(WINAPI* volatile pop_slist)(SLIST_HEADER*);
  // Takes the first and last entry of a chain already linked through Next, plus its length; the
  // last entry's Next is linked to the old top.
  SLIST_ENTRY*(WINAPI* volatile push_list_slist)(SLIST_HEADER*, SLIST_ENTRY*, SLIST_ENTRY*, ULONG);
  // The depth comes back as a WORD.
  WORD(WINAPI* volatile depth_slist)(SLIST_HEADER*);

  // Like crt, every member is resolved at construction, and a missing export leaves it null.
  system()
      : create_file(resolve<decltype(create_file)>("kernelbase.dll", "CreateFileA")),
        write_file(resolve<decltype(write_file)>("kernelbase.dll", "WriteFile")),
        read_file(resolve<decltype(read_file)>("kernelbase.dll", "ReadFile")),
        set_file_pointer(resolve<decltype(set_file_pointer)>("kernelbase.dll", "SetFilePointer")),
        close_handle(resolve<decltype(close_handle)>("kernelbase.dll", "CloseHandle")),
        delete_file(resolve<decltype(delete_file)>("kernelbase.dll", "DeleteFileA")),
        create_thread(resolve<decltype(create_thread)>("kernel32.dll", "CreateThread")),
        wait(resolve<decltype(wait)>("kernelbase.dll", "WaitForSingleObject")),
        system_time(resolve<decltype(system_time)>("kernelbase.dll", "GetSystemTimeAsFileTime")),
        performance_counter(resolve<decltype(performance_counter)>("kernelbase.dll", "QueryPerformanceCounter")),
        init_section(resolve<decltype(init_section)>("ntdll.dll", "RtlInitializeCriticalSection")),
        enter_section(resolve<decltype(enter_section)>("ntdll.dll", "RtlEnterCriticalSection")),
        leave_section(resolve<decltype(leave_section)>("ntdll.dll", "RtlLeaveCriticalSection")),
        delete_section(resolve<decltype(delete_section)>("ntdll.dll", "RtlDeleteCriticalSection")),
        init_slist(resolve<decltype(init_slist)>("ntdll.dll", "RtlInitializeSListHead")),
        push_slist(resolve<decltype(push_slist)>("ntdll.dll", "RtlInterlockedPushEntrySList")),
        pop_slist(resolve<decltype(pop_slist)>("ntdll.dll", "RtlInterlockedPopEntrySList")),
        push_list_slist(resolve<decltype(push_list_slist)>("ntdll.dll", "RtlInterlockedPushListSList")),
        depth_slist(resolve<decltype(depth_slist)>("ntdll.dll", "RtlQueryDepthSList")) {}
};

// Functions with the look of one-line stubs; their results go into the text as they are.
struct stubs {
  // Exported by msvcrt only; their results are printed as returned.
  int(__cdecl* volatile get_sbh_threshold)();
  int(__cdecl* volatile set_sbh_threshold)(size_t);
  // The msvcrt _o__ pair may be null; one_liners checks these two and prints '-' instead.
  int(__cdecl* volatile msvcrt_o_tolower)(int);
  int(__cdecl* volatile msvcrt_o_toupper)(int);
  // ucrtbase's exports of the same names, so one line holds both runtimes' results side by side.
  int(__cdecl* volatile ucrt_o_tolower)(int);
  int(__cdecl* volatile ucrt_o_toupper)(int);
  // ntdll's own _tolower and _toupper, apart from either C runtime's.
  int(__cdecl* volatile ntdll_tolower)(int);
  int(__cdecl* volatile ntdll_toupper)(int);

  // All eight are resolved by name at construction, from msvcrt, ucrtbase and ntdll.
  stubs()
      : get_sbh_threshold(resolve<decltype(get_sbh_threshold)>("msvcrt.dll", "_get_sbh_threshold")),
        set_sbh_threshold(resolve<decltype(set_sbh_threshold)>("msvcrt.dll", "_set_sbh_threshold")),
        msvcrt_o_tolower(resolve<decltype(msvcrt_o_tolower)>("msvcrt.dll", "_o__tolower")),
        msvcrt_o_toupper(resolve<decltype(msvcrt_o_toupper)>("msvcrt.dll", "_o__toupper")),
        ucrt_o_tolower(resolve<decltype(ucrt_o_tolower)>("ucrtbase.dll", "_o__tolower")),
        ucrt_o_toupper(resolve<decltype(ucrt_o_toupper)>("ucrtbase.dll", "_o__toupper")),
        ntdll_tolower(resolve<decltype(ntdll_tolower)>("ntdll.dll", "_tolower")),
        ntdll_toupper(resolve<decltype(ntdll_toupper)>("ntdll.dll", "_toupper")) {}
};

// Runs every call and returns what they gave, one line per kind.
std::string run(const crt& msvcrt, const crt& ucrt, const system& sys, const stubs& stub);
}  // namespace battery
