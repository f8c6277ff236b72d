// The property harness the property tests run on: it finds a failing case and shrinks it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "property.h"

namespace {
std::string show(const std::vector<int>& values) {
  std::string out = "[";
  for (int v : values) out += (out.size() > 1 ? ", " : "") + std::to_string(v);
  return out + "]";
}

// Fails on any list holding a number from `limit` on.
prop::Property no_number_from(int limit) {
  return [limit](prop::Source& s) -> std::string {
    std::vector<int> values(static_cast<size_t>(s.length(30)));
    for (int& v : values) v = s.between(0, 999);
    for (int v : values)
      if (v >= limit) return show(values);
    return "";
  };
}
}  // namespace

TEST(PropertyHarness, ShrinksAFailingListToTheSmallestCounterexample) {
  const prop::Outcome outcome = prop::find_counterexample(no_number_from(10));
  ASSERT_TRUE(outcome.failed);
  EXPECT_NE(outcome.first, "[10]") << "a generated case was already minimal: nothing was shrunk";
  EXPECT_EQ(outcome.minimal, "[10]");
  EXPECT_GT(outcome.shrink_steps, 0);
}

TEST(PropertyHarness, RunsEveryCaseOfAPropertyThatHolds) {
  int runs = 0;
  const prop::Outcome outcome = prop::find_counterexample([&runs](prop::Source& s) -> std::string {
    ++runs;
    return s.between(0, 5) <= 5 ? "" : "out of range";
  }, 250);
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.cases, 250);
  EXPECT_EQ(runs, 250);
}

// The case sizes grow over a run, so the first cases are small and later ones reach the
// largest lengths asked for.
TEST(PropertyHarness, CaseSizesGrowToTheLargestLength) {
  std::vector<int> lengths;
  prop::find_counterexample([&lengths](prop::Source& s) -> std::string {
    lengths.push_back(s.length(1000));
    return "";
  });
  ASSERT_EQ(lengths.size(), size_t{prop::DEFAULT_CASES});
  EXPECT_EQ(lengths.front(), 0);
  int longest = 0;
  for (int n : lengths) longest = n > longest ? n : longest;
  EXPECT_GT(longest, 500);
}
