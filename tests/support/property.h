// Property checks over generated inputs, shrinking a failing case to a minimal one.
//
// A case draws every value it builds from a Source: a sequence of choices, each a number
// below a bound where a lower number is the simpler value. A failing case is shrunk by
// deleting runs of its choices and lowering single ones, keeping each change under which
// the property still fails, so any input built from choices shrinks without a shrinker
// of its own. A property returns "" when it holds, or a description of the case and of
// what went wrong.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace prop {
constexpr int DEFAULT_CASES = 100;
constexpr int MAX_SIZE = 100;             // case sizes grow from 0 to this over a run
constexpr int MAX_SHRINK_RUNS = 4000;     // bounds the time a failing property spends shrinking
constexpr uint64_t DEFAULT_SEED = 0x5EED0D0DA;  // fixed, so a run is repeatable; PROPERTY_SEED overrides

class Source {
 public:
  // Fresh choices from a random engine.
  Source(uint64_t seed, int size) : random_(seed), fresh_(true), size_(size) {}
  // The given choices, then zeros.
  Source(std::vector<uint64_t> choices, int size) : replay_(std::move(choices)), fresh_(false), size_(size) {}

  int size() const { return size_; }
  const std::vector<uint64_t>& used() const { return used_; }

  // 0 .. bound-1.
  uint64_t below(uint64_t bound) {
    if (bound == 0) return 0;
    uint64_t value;
    if (fresh_) {
      value = random_() % bound;
    } else {
      value = next_ < replay_.size() ? replay_[next_] : 0;
      ++next_;
      if (value >= bound) value %= bound;
    }
    used_.push_back(value);
    return value;
  }
  int between(int low, int high) { return low + static_cast<int>(below(static_cast<uint64_t>(high - low) + 1)); }
  // True `percent` times in a hundred; false is the simpler outcome.
  bool chance(int percent) { return static_cast<int>(below(100)) >= 100 - percent; }
  // 0 .. max, the bound growing with the case's size.
  int length(int max) { return static_cast<int>(below(static_cast<uint64_t>(max) * size_ / MAX_SIZE + 1)); }
  // Any byte value; 'a' is the simplest.
  char byte() { return static_cast<char>((below(256) + 'a') & 0xFF); }
  // One of the characters of `alphabet`, the first the simplest.
  char one_of(const std::string& alphabet) { return alphabet[below(alphabet.size())]; }
  template <typename T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::mt19937_64 random_;
  std::vector<uint64_t> replay_;
  size_t next_ = 0;
  std::vector<uint64_t> used_;
  bool fresh_;
  int size_;
};

using Property = std::function<std::string(Source&)>;

struct Outcome {
  bool failed = false;
  int cases = 0;           // cases run, the failing one included
  int shrink_steps = 0;    // changes kept while shrinking
  uint64_t seed = 0;
  std::string first;       // the failing case as found
  std::string minimal;     // the failing case as shrunk
};

inline uint64_t run_seed() {
  const char* text = getenv("PROPERTY_SEED");
  return text && *text ? strtoull(text, nullptr, 0) : DEFAULT_SEED;
}

// Shrinks a failing case given by its choices; returns the description of the smallest found.
inline std::string shrink(const Property& property, std::vector<uint64_t> best, int size, std::string found,
                          int* steps) {
  int runs = 0;
  // Runs the property on `candidate`; keeps it when the property still fails there and the
  // choices it used are simpler: fewer, or as many and lower at the first difference.
  auto still_fails = [&](std::vector<uint64_t> candidate) {
    if (runs >= MAX_SHRINK_RUNS) return false;
    ++runs;
    Source replay(std::move(candidate), size);
    std::string failure = property(replay);
    if (failure.empty()) return false;
    const std::vector<uint64_t>& used = replay.used();
    if (used.size() > best.size() || (used.size() == best.size() && !(used < best))) return false;
    best = used;
    found = std::move(failure);
    ++*steps;
    return true;
  };
  bool progress = true;
  while (progress && runs < MAX_SHRINK_RUNS) {
    progress = false;
    for (size_t run : {16, 8, 4, 2, 1}) {
      for (size_t at = 0; at + run <= best.size();) {
        std::vector<uint64_t> candidate = best;
        candidate.erase(candidate.begin() + static_cast<long>(at), candidate.begin() + static_cast<long>(at + run));
        if (still_fails(std::move(candidate))) progress = true;
        else ++at;
      }
    }
    for (size_t at = 0; at < best.size(); ++at) {
      while (at < best.size() && best[at] != 0) {
        std::vector<uint64_t> candidate = best;
        candidate[at] = 0;
        if (still_fails(candidate)) { progress = true; break; }
        candidate[at] = best[at] / 2;
        if (still_fails(candidate)) { progress = true; continue; }
        candidate[at] = best[at] - 1;
        if (still_fails(std::move(candidate))) { progress = true; continue; }
        break;
      }
    }
  }
  return found;
}

// Runs `property` on `cases` generated cases; on the first failure shrinks it.
inline Outcome find_counterexample(const Property& property, int cases = DEFAULT_CASES) {
  Outcome outcome;
  outcome.seed = run_seed();
  for (int i = 0; i < cases; ++i) {
    const int size = cases > 1 ? i * MAX_SIZE / (cases - 1) : MAX_SIZE;
    Source source(outcome.seed + 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i), size);
    std::string failure = property(source);
    outcome.cases = i + 1;
    if (failure.empty()) continue;
    outcome.failed = true;
    outcome.first = failure;
    outcome.minimal = shrink(property, source.used(), size, failure, &outcome.shrink_steps);
    break;
  }
  return outcome;
}

// The GoogleTest check: fails the test with the shrunk counterexample.
inline void check(const Property& property, int cases = DEFAULT_CASES) {
  const Outcome outcome = find_counterexample(property, cases);
  if (!outcome.failed) return;
  ADD_FAILURE() << "Falsified after " << outcome.cases << " cases (PROPERTY_SEED=" << outcome.seed
                << "), shrunk in " << outcome.shrink_steps << " steps to:\n  " << outcome.minimal
                << "\nas first found:\n  " << outcome.first;
}

// Text with its unprintable bytes as \xNN, for counterexamples.
inline std::string show(const std::string& text) {
  std::ostringstream out;
  out << '"';
  for (unsigned char c : text) {
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out << c;
    } else {
      static const char digits[] = "0123456789ABCDEF";
      out << "\\x" << digits[c >> 4] << digits[c & 15];
    }
  }
  out << '"';
  return out.str();
}
}  // namespace prop
