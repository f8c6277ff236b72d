// Every code export of Wine's own msvcrt, ucrtbase, kernelbase and ntdll hooked with a
// counting pass-through detour, in this very process: the battery's text is the same
// before and after, through the hooks.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "battery.h"
#include "code_buffer.h"
#include "hook/hook_api.h"

namespace {
constexpr const char* DLLS[] = {"msvcrt.dll", "ucrtbase.dll", "kernelbase.dll", "ntdll.dll"};
constexpr size_t MAX_TARGETS = MH_MAX_HOOKS;
constexpr size_t SHOWN_BYTES = 12;

struct target {
  const char* dll;
  const char* name;  // null for an export by ordinal only
  WORD ordinal;
  uint8_t* address;
};

// What the export tables hold: code exports to hook, and what is not hooked and why.
struct census {
  size_t exports = 0;
  size_t forwarders = 0;  // the address lies inside the export directory: a "dll.name" string
  size_t data = 0;        // the address lies in no executable section
  size_t aliases = 0;     // a second name for code already listed
  target targets[MAX_TARGETS];
  size_t count = 0;
};

const IMAGE_NT_HEADERS* nt_headers(const uint8_t* base) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

bool in_executable_section(const uint8_t* base, DWORD rva) {
  const IMAGE_NT_HEADERS* nt = nt_headers(base);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const DWORD size = section->Misc.VirtualSize ? section->Misc.VirtualSize : section->SizeOfRawData;
    if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size)
      return (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
  }
  return false;
}

const char* name_of(const uint8_t* base, const IMAGE_EXPORT_DIRECTORY* dir, DWORD index) {
  const auto* names = reinterpret_cast<const DWORD*>(base + dir->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + dir->AddressOfNameOrdinals);
  for (DWORD i = 0; i < dir->NumberOfNames; ++i)
    if (ordinals[i] == index) return reinterpret_cast<const char*>(base + names[i]);
  return nullptr;
}

bool listed(const census& c, const uint8_t* address) {
  for (size_t i = 0; i < c.count; ++i)
    if (c.targets[i].address == address) return true;
  return false;
}

void take_census(const char* dll, census* c) {
  auto* base = reinterpret_cast<uint8_t*>(LoadLibraryA(dll));
  ASSERT_NE(base, nullptr) << dll;
  const IMAGE_DATA_DIRECTORY& entry = nt_headers(base)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* functions = reinterpret_cast<const DWORD*>(base + dir->AddressOfFunctions);
  for (DWORD i = 0; i < dir->NumberOfFunctions; ++i) {
    const DWORD rva = functions[i];
    if (!rva) continue;  // a gap in the ordinals
    ++c->exports;
    if (rva >= entry.VirtualAddress && rva < entry.VirtualAddress + entry.Size) {
      ++c->forwarders;
    } else if (!in_executable_section(base, rva)) {
      ++c->data;
    } else if (listed(*c, base + rva)) {
      ++c->aliases;
    } else {
      ASSERT_LT(c->count, MAX_TARGETS);
      c->targets[c->count++] = {dll, name_of(base, dir, i), static_cast<WORD>(dir->Base + i), base + rva};
    }
  }
}

std::string label(const target& t) {
  char ordinal[16];
  snprintf(ordinal, sizeof ordinal, "#%u", t.ordinal);
  return std::string(t.dll) + "!" + (t.name ? t.name : ordinal);
}

std::string hex_bytes(const uint8_t* bytes, size_t count) {
  std::string text;
  char pair[4];
  for (size_t i = 0; i < count; ++i) {
    snprintf(pair, sizeof pair, "%02x ", bytes[i]);
    text += pair;
  }
  return text;
}

// One pass-through detour per target, in executable memory:
//   lock inc qword [rip+hits]   F0 48 FF 05 rel32
//   jmp [rip+slot]              FF 25 rel32
// It touches no register but the flags (which no call preserves) and not the stack, so it
// stands in front of any function, whatever its calling convention.
class thunk_pool {
 public:
  static constexpr size_t THUNK_SIZE = 16;

  bool reserve(size_t count) {
    const size_t code = (count * THUNK_SIZE + 0xFFF) & ~size_t{0xFFF};
    base_ = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, code + 2 * count * sizeof(uint64_t), MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    // The counters live on pages of their own: stores next to running code slow it down.
    slots_ = reinterpret_cast<uint64_t*>(base_ + code);
    hits_ = slots_ + count;
    return base_ != nullptr;
  }
  uint8_t* thunk(size_t i) const {
    uint8_t* at = base_ + i * THUNK_SIZE;
    static constexpr uint8_t code[THUNK_SIZE] = {0xF0, 0x48, 0xFF, 0x05, 0, 0, 0, 0, 0xFF, 0x25, 0, 0, 0, 0, 0xCC, 0xCC};
    memcpy(at, code, sizeof code);
    put_rel32(at + 4, at + 8, &hits_[i]);
    put_rel32(at + 10, at + 14, &slots_[i]);
    return at;
  }
  void set_original(size_t i, void* trampoline) { slots_[i] = reinterpret_cast<uint64_t>(trampoline); }
  uint64_t hits(size_t i) const { return const_cast<volatile uint64_t&>(hits_[i]); }

 private:
  static void put_rel32(uint8_t* at, const uint8_t* next, const void* to) {
    const int32_t rel = static_cast<int32_t>(static_cast<const uint8_t*>(to) - next);
    memcpy(at, &rel, sizeof rel);
  }
  uint8_t* base_ = nullptr;
  uint64_t* slots_ = nullptr;
  uint64_t* hits_ = nullptr;
};

struct refusal {
  size_t target;
  uint8_t bytes[SHOWN_BYTES];
};

// Exports whose start cannot move, each for a reason its bytes show.
struct known_refusal {
  std::string_view label;
  const char* reason;
};
const known_refusal KNOWN_REFUSALS[] = {
    {"ntdll.dll!__chkstk", "ret, a 3-byte nop, then the next function's first byte inside the 5"},
};

// Hooked now, refused before code that ends early followed by padding was accepted.
constexpr std::string_view ONCE_REFUSED[] = {
    "msvcrt.dll!_get_sbh_threshold", "msvcrt.dll!_set_sbh_threshold", "msvcrt.dll!_tolower",
    "msvcrt.dll!_toupper",           "ucrtbase.dll!_o__tolower",      "ucrtbase.dll!_o__toupper",
    "ucrtbase.dll!_tolower",         "ucrtbase.dll!_toupper",         "ntdll.dll!_tolower",
    "ntdll.dll!_toupper",            "ntdll.dll!RtlQueryDepthSList",  "ntdll.dll!RtlReleaseRelativeName",
    "ntdll.dll!DbgBreakPoint",       "ntdll.dll!DbgUserBreakPoint",   "ntdll.dll!RtlInterlockedPushListSList",
};

// Functions the battery calls, each of which must have counted hits.
constexpr std::string_view CALLED[] = {
    "msvcrt.dll!strlen",       "msvcrt.dll!qsort",          "msvcrt.dll!_snprintf",
    "msvcrt.dll!memmove",      "msvcrt.dll!fopen",          "msvcrt.dll!_tolower",
    "msvcrt.dll!_get_sbh_threshold", "ucrtbase.dll!strlen", "ucrtbase.dll!qsort",
    "ucrtbase.dll!_o__toupper", "kernelbase.dll!WriteFile", "kernelbase.dll!WaitForSingleObject",
    "ntdll.dll!RtlEnterCriticalSection", "ntdll.dll!RtlQueryDepthSList", "ntdll.dll!RtlInterlockedPushListSList",
    "ntdll.dll!_toupper",
};

// Calls into the hooked DLLs all through the hooking, so the freezes catch it inside their
// code, now and then inside the very bytes being patched.
struct busy_caller {
  const battery::crt* c;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> rounds{0};
  std::atomic<uint64_t> wrong{0};
  static DWORD WINAPI run(void* arg) {
    auto* self = static_cast<busy_caller*>(arg);
    const battery::crt& c = *self->c;
    char text[64];
    while (!self->stop.load(std::memory_order_relaxed)) {
      auto* heap = static_cast<char*>(c.malloc(48));
      c.memset(heap, 0, 48);
      c.memcpy(heap, "busy caller", 12);
      const int length = c.snprintf(text, sizeof text, "%s %d", heap, 7);
      if (c.strlen(text) != 13 || length != 13 || c.strcmp(text, "busy caller 7") != 0) self->wrong.fetch_add(1);
      c.free(heap);
      self->rounds.fetch_add(1);
    }
    return 0;
  }
};

census exports;  // static: thousands of entries
thunk_pool thunks;
refusal refusals[MAX_TARGETS];
bool hooked[MAX_TARGETS];

// The target behind "dll!name", whichever of its names it was listed under.
const target* find_target(std::string_view wanted, size_t* index) {
  const size_t bang = wanted.find('!');
  const std::string dll(wanted.substr(0, bang)), name(wanted.substr(bang + 1));
  const auto* address = reinterpret_cast<uint8_t*>(GetProcAddress(GetModuleHandleA(dll.c_str()), name.c_str()));
  for (size_t i = 0; address && i < exports.count; ++i)
    if (exports.targets[i].address == address) {
      *index = i;
      return &exports.targets[i];
    }
  return nullptr;
}
}  // namespace

TEST(HookAll, EveryCodeExportOfWinesOwnDllsIsHookedAndPassesThrough) {
  ASSERT_NE(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"), nullptr) << "runs under Wine";
  fail_fast_on_fault();
  const battery::crt msvcrt("msvcrt.dll"), ucrt("ucrtbase.dll");
  const battery::system sys;
  const battery::stubs stubs;
  const std::string unhooked = battery::run(msvcrt, ucrt, sys, stubs);

  for (const char* dll : DLLS) take_census(dll, &exports);
  ASSERT_TRUE(thunks.reserve(exports.count));
  uint8_t chkstk_before[SHOWN_BYTES];
  const auto* chkstk = reinterpret_cast<const uint8_t*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "__chkstk"));
  ASSERT_NE(chkstk, nullptr);
  memcpy(chkstk_before, chkstk, sizeof chkstk_before);

  // CTest runs each test in a process of its own; run together, the other one came first.
  const MH_STATUS initialized = MH_Initialize();
  ASSERT_TRUE(initialized == MH_OK || initialized == MH_ERROR_ALREADY_INITIALIZED) << initialized;
  static busy_caller busy;
  busy.c = &msvcrt;
  const HANDLE busy_thread = CreateThread(nullptr, 0, busy_caller::run, &busy, 0, nullptr);
  ASSERT_NE(busy_thread, nullptr);
  while (busy.rounds.load() == 0) Sleep(0);
  size_t refused = 0;
  for (size_t i = 0; i < exports.count; ++i) {
    const target& t = exports.targets[i];
    void* trampoline = nullptr;
    uint8_t before[SHOWN_BYTES];
    memcpy(before, t.address, sizeof before);
    const MH_STATUS status = MH_CreateHook(t.address, thunks.thunk(i), &trampoline);
    if (status == MH_ERROR_UNSUPPORTED_FUNCTION) {
      refusals[refused] = {i, {}};
      memcpy(refusals[refused++].bytes, before, sizeof before);
      continue;
    }
    ASSERT_EQ(status, MH_OK) << label(t);
    thunks.set_original(i, trampoline);
    hooked[i] = true;
  }
  for (size_t i = 0; i < exports.count; ++i) {
    if (!hooked[i]) continue;
    ASSERT_EQ(MH_EnableHook(exports.targets[i].address), MH_OK) << label(exports.targets[i]);
  }

  busy.stop = true;
  WaitForSingleObject(busy_thread, INFINITE);
  CloseHandle(busy_thread);

  uint64_t hits_before[MAX_TARGETS];
  for (size_t i = 0; i < exports.count; ++i) hits_before[i] = thunks.hits(i);
  const std::string through_hooks = battery::run(msvcrt, ucrt, sys, stubs);
  uint64_t battery_hits = 0;
  for (size_t i = 0; i < exports.count; ++i) battery_hits += thunks.hits(i) - hits_before[i];

  printf("exports %zu: forwarders %zu, data %zu, aliases %zu, code %zu; hooked %zu, refused %zu; "
         "%llu hooked calls in the battery; a busy thread ran %llu rounds through the hooking\n",
         exports.exports, exports.forwarders, exports.data, exports.aliases, exports.count, exports.count - refused,
         refused, static_cast<unsigned long long>(battery_hits), static_cast<unsigned long long>(busy.rounds.load()));
  for (size_t r = 0; r < refused; ++r)
    printf("refused %s: %s\n", label(exports.targets[refusals[r].target]).c_str(),
           hex_bytes(refusals[r].bytes, SHOWN_BYTES).c_str());
  fflush(stdout);

  EXPECT_EQ(through_hooks, unhooked);
  EXPECT_EQ(busy.wrong.load(), 0u);
  EXPECT_GT(battery_hits, 0u);
  for (std::string_view name : CALLED) {
    size_t i = 0;
    ASSERT_NE(find_target(name, &i), nullptr) << name;
    EXPECT_GT(thunks.hits(i) - hits_before[i], 0u) << name << " was called through its hook";
  }
  for (std::string_view name : ONCE_REFUSED) {
    size_t i = 0;
    if (!find_target(name, &i)) continue;  // not every DLL exports every one
    EXPECT_TRUE(hooked[i]) << name;
  }
  for (size_t r = 0; r < refused; ++r) {
    const std::string name = label(exports.targets[refusals[r].target]);
    bool known = false;
    for (const known_refusal& k : KNOWN_REFUSALS) known = known || k.label == name;
    EXPECT_TRUE(known) << name << " refused: " << hex_bytes(refusals[r].bytes, SHOWN_BYTES);
  }
  size_t chkstk_index = 0;
  ASSERT_NE(find_target("ntdll.dll!__chkstk", &chkstk_index), nullptr);
  EXPECT_FALSE(hooked[chkstk_index]);
  // Its bytes up to the next function (hooked itself, so patched) are as they were.
  size_t own = SHOWN_BYTES;
  for (size_t i = 0; i < exports.count; ++i)
    if (exports.targets[i].address > chkstk && static_cast<size_t>(exports.targets[i].address - chkstk) < own)
      own = exports.targets[i].address - chkstk;
  EXPECT_EQ(hex_bytes(chkstk, own), hex_bytes(chkstk_before, own)) << "a refused function is left as it was";
}
