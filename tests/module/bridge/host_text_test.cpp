// Texts from the host: strict numbers and '?'-separated field lists.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "module/bridge/host_call.h"

namespace vantrel {
namespace {

// Spaces around the number are accepted, but not inside it. 2147483647 is the largest int and one
// more must fail. Out-of-range texts throw std::invalid_argument too, not the std::out_of_range
// that std::stoi would throw, so callers need to catch one type only.
TEST(HostText, IntegersParseStrictly) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"720", true, 720},        {"-3", true, -3},          {"+5", true, 5},
      {" 42 ", true, 42},        {"2147483647", true, 2147483647},
      {"", false, 0},            {"abc", false, 0},         {"12abc", false, 0},
      {"1.5", false, 0},         {"2147483648", false, 0},  {"0x10", false, 0},
      {"--1", false, 0},         {"1 2", false, 0},         {"\xff\xfe", false, 0},
      // One sign at most, whichever it is.
      {"+-1", false, 0},         {"-+1", false, 0},         {"++1", false, 0},
      {"+", false, 0},           {"-", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.ok) EXPECT_EQ(parseHostInt(c.text), c.value);
    else EXPECT_THROW(parseHostInt(c.text), std::invalid_argument);
  }
}

TEST(HostText, NumbersParseAsDecimalFloatsOnly) {
  EXPECT_FLOAT_EQ(parseHostFloat("2.5"), 2.5f);
  EXPECT_FLOAT_EQ(parseHostFloat("3"), 3.0f);
  EXPECT_FLOAT_EQ(parseHostFloat("-0.25"), -0.25f);
  EXPECT_FLOAT_EQ(parseHostFloat("1e1"), 10.0f);
  // Several of these, such as "NaN", "inf" and "0x1p3", are valid for strtof, so handing the text
  // straight to it would not be enough. "1e99" is well formed but too large for a float.
  for (const char* bad : {"", "abc", "NaN", "Infinity", "inf", "0x1p3", "1.5s", "1e99", ".", "+-1.5", "-+1.5", "+", "-"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseHostFloat(bad), std::invalid_argument);
  }
}

TEST(HostText, LongTextsAreShortenedInTheMessage) {
  const std::string huge(100000, '9');
  try {
    parseHostInt(huge);
    FAIL() << "a 100000-digit number is out of range";
  } catch (const std::invalid_argument& e) {
    // The message must not carry the whole text: 100000 digits go in, and fewer than 200
    // characters may come out.
    EXPECT_LT(std::string(e.what()).size(), 200u);
  }
}

// A text with n separators gives n + 1 fields, so "?" gives two empty ones and an empty text gives
// one. Callers can thus rely on positions, and the result is never an empty list. Spaces and
// slashes are ordinary characters.
TEST(HostText, FieldListsKeepEmptyFields) {
  using V = std::vector<std::string>;
  EXPECT_EQ(splitFieldList("a?b"), (V{"a", "b"}));
  EXPECT_EQ(splitFieldList("a??b"), (V{"a", "", "b"}));
  EXPECT_EQ(splitFieldList("a?"), (V{"a", ""}));
  EXPECT_EQ(splitFieldList("?"), (V{"", ""}));
  EXPECT_EQ(splitFieldList(""), (V{""}));
  EXPECT_EQ(splitFieldList("/sd card/My Photo.jpg"), (V{"/sd card/My Photo.jpg"}));
}

}  // namespace
}  // namespace vantrel
