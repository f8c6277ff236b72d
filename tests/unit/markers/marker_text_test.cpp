// The marker record text: numbers with a full stop whatever the C runtime's locale, rounded
// as "%.1f" rounds in the "C" locale, and records that fit whole or not at all.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "comma_locale.h"
#include "markers/marker_text.h"

namespace {
std::string record(float x, float y, int records_so_far = 0, const char* name = "N", const char* extra = "") {
  char text[128] = "";
  const size_t length = append_marker_record(text, 0, sizeof text, records_so_far, x, y, MARKER_KIND_POI, name, extra);
  return length ? std::string(text, length) : "(did not fit)";
}

struct Decimal {
  float value;
  const char* text;
};
// The exact value of each float decides; a tie goes to the even digit.
constexpr Decimal DECIMALS[] = {
    {0.25f, "0.2"},       {0.75f, "0.8"},       {-0.25f, "-0.2"},        {-0.75f, "-0.8"},
    {1.25f, "1.2"},       {1.75f, "1.8"},       {8999.25f, "8999.2"},    {-0.05f, "-0.1"},
    {0.05f, "0.1"},       {0.15f, "0.2"},       {0.35f, "0.3"},          {0.45f, "0.4"},
    {0.55f, "0.6"},       {0.95f, "0.9"},       {99.95f, "99.9"},        {8999.95f, "9000.0"},
    {-199.95f, "-199.9"}, {0.0f, "0.0"},        {-0.0f, "-0.0"},         {-0.04f, "-0.0"},
    {2.5f, "2.5"},        {830.0f, "830.0"},    {1520.5f, "1520.5"},     {-12.5f, "-12.5"},
    {1234567.0f, "1234567.0"},                  {1049.9447021484375f, "1049.9"},
    {997.6491088867188f, "997.6"},
};

void expect_decimals() {
  for (const Decimal& d : DECIMALS) {
    SCOPED_TRACE(d.text);
    EXPECT_EQ(record(d.value, 1.0f), std::string(d.text) + ",1.0,6,N,");
    EXPECT_EQ(record(1.0f, d.value), std::string("1.0,") + d.text + ",6,N,");
  }
}
}  // namespace

TEST(MarkerText, NumbersHaveOneDecimalRoundedFromTheExactValueWithTiesToEven) { expect_decimals(); }

TEST(MarkerText, NumbersKeepTheFullStopUnderALocaleWithADecimalComma) {
  CommaLocale comma;
  ASSERT_TRUE(comma.took()) << "\"%.1f\" still writes " << CommaLocale::printf_half();
  expect_decimals();
}

TEST(MarkerText, RecordsAfterTheFirstStartWithASemicolon) {
  EXPECT_EQ(record(10.0f, 20.0f, 0, "Poi", ""), "10.0,20.0,6,Poi,");
  EXPECT_EQ(record(30.5f, 40.0f, 1, "Well_undiscovered", ""), ";30.5,40.0,6,Well_undiscovered,");
  EXPECT_EQ(record(-12.5f, 400.0f, 7, "quest_main_red", "C"), ";-12.5,400.0,6,quest_main_red,C");
}

// A record fits when it ends on the last character before the NUL; one byte less room and
// it is not written at all, the text before it left as it was.
TEST(MarkerText, ARecordFitsWholeOrLeavesTheTextUnchanged) {
  const std::string before = "1.0,2.0,6,A,";
  const std::string next = ";10.5,-0.2,6,Inn,x";
  for (size_t capacity = before.size() + next.size() - 3; capacity <= before.size() + next.size() + 2; ++capacity) {
    SCOPED_TRACE(capacity);
    char text[64];
    memset(text, '#', sizeof text);
    memcpy(text, before.c_str(), before.size() + 1);
    const size_t length = append_marker_record(text, before.size(), capacity, 1, 10.5f, -0.25f, MARKER_KIND_POI, "Inn", "x");
    if (capacity >= before.size() + next.size() + 1) {
      EXPECT_EQ(length, before.size() + next.size());
      EXPECT_EQ(std::string(text), before + next);
    } else {
      EXPECT_EQ(length, 0u);
      EXPECT_EQ(std::string(text), before);
    }
    EXPECT_EQ(text[capacity], '#') << "written beyond the capacity";
  }
  char full[4] = "abc";
  EXPECT_EQ(append_marker_record(full, 3, sizeof full, 1, 1.0f, 1.0f, MARKER_KIND_QUEST, "", ""), 0u);
  EXPECT_STREQ(full, "abc");
}
