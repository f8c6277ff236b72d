// The battery: formatting, sorting, strings, memory, heap, files, threads, locks, lists, time.
#include "battery.h"

namespace battery {
namespace {
// Size of each scratch buffer and of one output line; a line longer than LINE - 1 characters is
// cut to its first 255.
constexpr size_t LINE = 256;

// Formats with msvcrt's own _snprintf (ucrtbase exports none).
struct writer {
  // The crt whose _snprintf formats every line; run() passes msvcrt's, whichever runtime a section
  // is testing.
  const crt& c;
  // The accumulated output, one '\n'-ended line per call to line().
  std::string text;
  template <typename... Args>
  void line(const char* format, Args... args) {
    char buffer[LINE];
    // _snprintf gets a count one short of the buffer and leaves no terminator when the output
    // fills that count, so the last byte is zeroed by hand: a 300-character result comes out as
    // its first 255 characters.
    c.snprintf(buffer, sizeof buffer - 1, format, args...);
    buffer[LINE - 1] = 0;
    text += buffer;
    text += '\n';
  }
};

// Returns -1, 0 or 1 from two comparisons rather than x - y, which can overflow for ints far
// apart; qsort and bsearch both use this one order.
int __cdecl compare_ints(const void* a, const void* b) {
  const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  return (x > y) - (x < y);
}

// Starts from a fixed seed and, for each byte in turn, xors it in and multiplies by a fixed odd
// constant modulo 2^32, so a whole buffer shows as one 8-digit hex value that is the same whenever
// the bytes are.
uint32_t checksum(const uint8_t* bytes, size_t size) {
  uint32_t sum = 2166136261u;
  for (size_t i = 0; i < size; ++i) sum = (sum ^ bytes[i]) * 16777619u;
  return sum;
}

void formatting(const crt& c, writer& out) {
  char buffer[LINE];
  // sprintf returns the number of characters written without the terminator, printed next to the
  // text it counts.
  const int length = c.sprintf(buffer, "%d|%5.2f|%s|%x|%e|%c", 42, 3.14159, "hello", 255, 12345.678, 'z');
  out.line("sprintf %d [%s]", length, buffer);
  // Left-justify, zero-pad, 64-bit, forced-sign and literal-percent conversions: %-8s makes "left"
  // into "left    " and %+d makes 7 into "+7".
  c.snprintf(buffer, sizeof buffer, "%-8s|%08.3f|%lld|%+d|%%", "left", -2.5, 1234567890123ll, 7);
  out.line("snprintf [%s]", buffer);
}

void sorting(const crt& c, writer& out) {
  int values[16];
  uint32_t seed = 12345;
  // A fixed seed and fixed step give the same 16 numbers on every run; the state shifted right by
  // 20 is 0..4095, and % 1000 brings it to 0..999.
  for (int& v : values) v = static_cast<int>((seed = seed * 1103515245u + 12345u) >> 20) % 1000;
  c.qsort(values, 16, sizeof values[0], compare_ints);
  char buffer[LINE];
  size_t used = 0;
  // Formatted with the writer's crt, msvcrt's, on both passes; 16 numbers of at most three digits
  // plus a space take at most 64 characters.
  for (int v : values) used += out.c.sprintf(buffer + used, "%d ", v);
  const int wanted = values[11];
  // bsearch relies on the array being sorted by the same comparator, which qsort has just done.
  // The index found is printed, or -1. With a repeated value, any of the equal elements may be the
  // one returned.
  const auto* found = static_cast<const int*>(c.bsearch(&wanted, values, 16, sizeof values[0], compare_ints));
  out.line("qsort %s| bsearch %d", buffer, found ? static_cast<int>(found - values) : -1);
}

void strings(const crt& c, writer& out) {
  const char* text = "hook every export of the system";
  char* end = nullptr;
  // strstr's result is printed as an offset (11, where "export" starts) and strcmp's as a sign, so
  // no pointer value or implementation-specific magnitude reaches the text.
  out.line("strlen %d strcmp %d %d strstr %d", static_cast<int>(c.strlen(text)), c.strcmp("abc", "abd") < 0,
           c.strcmp("same", "same"), static_cast<int>(c.strstr(text, "export") - text));
  // Base 10 stops at the first non-digit, giving -12345 with end on "xyz". Base 16 accepts the 0x
  // prefix, so "0x1f" gives 31, and strtod reads "2.5e3" as 2500.
  const long decimal = c.strtol("-12345xyz", &end, 10);
  out.line("strtol %ld rest [%s] hex %ld strtod %g", decimal, end, c.strtol("0x1f", nullptr, 16),
           c.strtod("2.5e3", nullptr));
  char cases[] = "MiXeD CaSe 09";
  // The range loop also passes the terminating zero, which toupper and tolower return unchanged,
  // so the array stays a string.
  for (char& ch : cases) ch = static_cast<char>(c.toupper(ch));
  out.line("toupper [%s]", cases);
  for (char& ch : cases) ch = static_cast<char>(c.tolower(ch));
  out.line("tolower [%s] _toupper %c _tolower %c", cases, c.underscore_toupper('q'), c.underscore_tolower('Q'));
}

void memory(const crt& c, writer& out) {
  char block[64];
  // 63 dots and a terminator; memcpy then puts "copied" at the front without a terminator of its
  // own.
  c.memset(block, '.', sizeof block - 1);
  block[sizeof block - 1] = 0;
  c.memcpy(block, "copied", 6);
  // The first ten bytes, "copied....", move two to the right, so the block starts "cocopied"; a
  // front-to-back copy over the overlap would repeat "co" instead.
  c.memmove(block + 2, block, 10);  // overlapping
  out.line("memory [%s] memcmp %d %d", block, c.memcmp("abc", "abd", 3) < 0, c.memcmp(block, block, 20));
  auto* heap = static_cast<uint8_t*>(c.malloc(100));
  for (int i = 0; i < 100; ++i) heap[i] = static_cast<uint8_t>(i * 7);
  // realloc keeps the first 100 bytes and only the 4900 new ones are filled, so the checksum over
  // all 5000 shows whether the old content survived.
  heap = static_cast<uint8_t*>(c.realloc(heap, 5000));
  c.memset(heap + 100, 0x5A, 4900);
  out.line("heap checksum %08x", checksum(heap, 5000));
  c.free(heap);
}

void crt_files(const crt& c, writer& out, const char* name) {
  uint8_t data[1000];
  for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
  // Binary modes, so bytes equal to '\n' among the 1000 are neither expanded on write nor
  // collapsed on read. When fopen fails, the count prints as 0 and the checksum covers the zeroed
  // back buffer.
  FILE* file = c.fopen(name, "wb");
  const size_t written = file ? c.fwrite(data, 1, sizeof data, file) : 0;
  if (file) c.fclose(file);
  uint8_t back[1000] = {};
  file = c.fopen(name, "rb");
  const size_t read = file ? c.fread(back, 1, sizeof back, file) : 0;
  if (file) c.fclose(file);
  // remove's 0 on success prints as 1, and the file is gone before the next pass reuses the same
  // name.
  out.line("stdio wrote %d read %d checksum %08x removed %d", static_cast<int>(written), static_cast<int>(read),
           checksum(back, sizeof back), c.remove(name) == 0);
}

void system_files(const system& s, writer& out, const char* name) {
  uint8_t data[3000];
  for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i * 31 + 5);
  // CREATE_ALWAYS creates or truncates, and no sharing is granted. One handle both writes and
  // reads; if creation fails, written and read stay 0 and the checksum covers zeros.
  const HANDLE file = s.create_file(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0, read = 0;
  uint8_t back[3000] = {};
  if (file != INVALID_HANDLE_VALUE) {
    s.write_file(file, data, sizeof data, &written, nullptr);
    // The write leaves the pointer at the end; rewinding to 0 lets ReadFile return the 3000 bytes
    // instead of none.
    s.set_file_pointer(file, 0, nullptr, FILE_BEGIN);
    s.read_file(file, back, sizeof back, &read, nullptr);
    s.close_handle(file);
  }
  out.line("win32 wrote %lu read %lu checksum %08x deleted %d", written, read, checksum(back, sizeof back),
           s.delete_file(name) != 0);
}

// Threads adding under a critical section and pushing onto a lock-free list.
struct shared_work {
  const system* s;
  CRITICAL_SECTION section;
  long total;
  SLIST_HEADER list;
  SLIST_ENTRY* nodes;
};
constexpr int THREADS = 4;
constexpr int ADDS = 500;

// Each worker adds 1..500 under the critical section; four workers give 4 × 125250 = 501000 when
// no addition is lost.
DWORD WINAPI worker(void* arg) {
  auto* work = static_cast<shared_work*>(arg);
  for (int i = 1; i <= ADDS; ++i) {
    work->s->enter_section(&work->section);
    work->total += i;
    work->s->leave_section(&work->section);
  }
  return 0;
}

void threads(const system& s, writer& out) {
  static shared_work work;  // SLIST_HEADER wants 16-byte alignment
  work.s = &s;
  work.total = 0;
  s.init_section(&work.section);
  HANDLE handles[THREADS];
  // Every thread gets the same work. A thread that fails to start leaves a null handle, which is
  // skipped and not counted in joined.
  for (HANDLE& h : handles) h = s.create_thread(nullptr, 0, worker, &work, 0, nullptr);
  int joined = 0;
  for (HANDLE h : handles) {
    if (!h) continue;
    if (s.wait(h, INFINITE) == WAIT_OBJECT_0) ++joined;
    s.close_handle(h);
  }
  // Deleted only after every started thread has been waited for, so no worker can still be inside
  // it.
  s.delete_section(&work.section);
  out.line("threads %d total %ld", joined, work.total);

  alignas(16) static SLIST_ENTRY entries[8];
  s.init_slist(&work.list);
  // Four single pushes leave entries[3] on top.
  for (int i = 0; i < 4; ++i) s.push_slist(&work.list, &entries[i]);
  for (int i = 4; i < 7; ++i) entries[i].Next = &entries[i + 1];
  // entries[4] to entries[7], chained by hand, go on as one list of four with entries[4] on top.
  // That makes depth 8, the pop returns index 4, and the depth after it is 7.
  s.push_list_slist(&work.list, &entries[4], &entries[7], 4);
  const int depth = s.depth_slist(&work.list);
  const SLIST_ENTRY* top = s.pop_slist(&work.list);
  out.line("slist depth %d top %d after pop %d", depth, static_cast<int>(top - entries), s.depth_slist(&work.list));
}

void time(const system& s, writer& out) {
  FILETIME now{};
  LARGE_INTEGER counter{};
  s.system_time(&now);
  s.performance_counter(&counter);
  // Only nonzero-ness is printed: the time and counter change between runs, and the text must not.
  out.line("time nonzero %d counter nonzero %d", now.dwHighDateTime != 0, counter.QuadPart != 0);
}

void one_liners(const stubs& st, writer& out) {
  out.line("sbh %d set %d get %d", st.get_sbh_threshold(), st.set_sbh_threshold(0), st.get_sbh_threshold());
  // Each msvcrt _o__ export is checked for null and prints '-' when absent, so the line still
  // appears.
  out.line("_o__tolower %c %c _o__toupper %c %c ntdll _tolower %c _toupper %c",
           st.msvcrt_o_tolower ? st.msvcrt_o_tolower('K') : '-', st.ucrt_o_tolower('K'),
           st.msvcrt_o_toupper ? st.msvcrt_o_toupper('k') : '-', st.ucrt_o_toupper('k'), st.ntdll_tolower('W'),
           st.ntdll_toupper('w'));
}
}  // namespace

std::string run(const crt& msvcrt, const crt& ucrt, const system& sys, const stubs& stub) {
  // The writer formats with msvcrt's functions for the whole run, ucrtbase's pass included.
  writer out{msvcrt, {}};
  // Called for msvcrt only. The loop then runs sorting, strings, memory and stdio once per
  // runtime, msvcrt first, so those lines appear twice in that order.
  formatting(msvcrt, out);
  for (const crt* c : {&msvcrt, &ucrt}) {
    sorting(*c, out);
    strings(*c, out);
    memory(*c, out);
    crt_files(*c, out, "hookall_battery_crt.tmp");
  }
  // The Win32, thread, time and stub sections then run once each; the returned text holds every
  // line in call order.
  system_files(sys, out, "hookall_battery_win32.tmp");
  threads(sys, out);
  time(sys, out);
  one_liners(stub, out);
  return out.text;
}
}  // namespace battery
