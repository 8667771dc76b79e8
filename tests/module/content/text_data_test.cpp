// The text record and its JSON form, as it travels to the host's text editor and back.
#include <gtest/gtest.h>

#include "module/content/text_data.h"

namespace vantrel::test {
namespace {

// Checks TextData in both directions: toJson writes all three members compactly in a fixed order,
// and fromJson reads them back, recording in the has flags which members were present. Reading
// skips unknown members, but throws std::runtime_error for malformed text or a member of the wrong
// type. element gives checked access to the list and throws std::out_of_range past its end.
TEST(TextRecordJson, WritesCompactMembersInOrder) {
  TextData r;
  r.Bdate = "5";
  r.Bmonth = "March";
  r.data = {"Anna", "Ben"};
  EXPECT_EQ(r.toJson(), R"({"Bdate":"5","Bmonth":"March","data":["Anna","Ben"]})");
  EXPECT_EQ(TextData{}.toJson(), R"({"Bdate":"","Bmonth":"","data":[]})") << "absent members are written empty";
}

TEST(TextRecordJson, AwkwardTextsAreEscapedAndReadBackUnchanged) {
  // The explicit length 6 keeps the text after the NUL character; without it the string would end
  // at "nul".
  const std::vector<std::string> texts = {
      "say \"hi\"", "back\\slash", "two\nlines", "tab\tand\rreturn", "Grüße, 日本語, 🎂", std::string("nul\0in", 6),
      "</script>", ""};
  TextData r;
  r.setBdate("\"31\"");
  r.setBmonth("Mär\\z\n");
  r.setData(texts);
  const std::string json = r.toJson();
  EXPECT_EQ(json.find('\n'), std::string::npos) << "line feeds are escaped, the text stays one line";
  EXPECT_NE(json.find(R"(say \"hi\")"), std::string::npos);
  EXPECT_NE(json.find(R"(back\\slash)"), std::string::npos);
  EXPECT_NE(json.find(R"(two\nlines)"), std::string::npos);
  EXPECT_NE(json.find("Grüße, 日本語, 🎂"), std::string::npos) << "non-ASCII text is written as it is";

  TextData back = TextData::fromJson(json);
  EXPECT_EQ(back.Bdate, "\"31\"");
  EXPECT_EQ(back.Bmonth, "Mär\\z\n");
  EXPECT_EQ(back.data, texts);
  EXPECT_TRUE(back.hasBdate && back.hasBmonth && back.hasData);
}

TEST(TextRecordJson, MissingMembersStayAbsentAndUnknownOnesAreIgnored) {
  // A null Bdate counts as absent, not as a wrong type, while the nested extra object is parsed
  // and dropped.
  TextData r = TextData::fromJson(R"({"extra": {"deep": [1, 2]}, "data": ["x"], "Bdate": null})");
  EXPECT_FALSE(r.hasBdate);
  EXPECT_FALSE(r.hasBmonth);
  EXPECT_TRUE(r.hasData);
  EXPECT_EQ(r.Bdate, "");
  EXPECT_EQ(r.data, std::vector<std::string>{"x"});

  TextData empty = TextData::fromJson(" { } ");
  EXPECT_FALSE(empty.hasBdate || empty.hasBmonth || empty.hasData);
  // An absent list is empty, so even index 0 is out of range.
  EXPECT_THROW(empty.element(0), std::out_of_range);
  EXPECT_EQ(r.element(0), "x");
  try {
    (void)r.element(1);
    FAIL() << "element 1 of a one-element list";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "the text record has no data element 1 (it has 1)");
  }
}

TEST(TextRecordJson, MalformedTextsFailWithAReadableMessage) {
  // Texts that do not parse share one message; the others name the type found and, where there is
  // one, the member or element. 399990e99949 and 1e999 are too large for a double and count as
  // malformed, even though 1e999 sits in an unknown member that is otherwise ignored.
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {"", "malformed text record JSON"},
      {"{\"Bdate\":\"5\"", "malformed text record JSON"},
      {"{\"data\":[\"a\",]}", "malformed text record JSON"},
      {"399990e99949", "malformed text record JSON"},
      {R"({"other": 1e999, "data": []})", "malformed text record JSON"},
      {"[\"a\"]", "text record JSON is a array, not an object"},
      {"null", "text record JSON is a null, not an object"},
      {R"({"Bdate": 5})", "text record member \"Bdate\" is a number, not a string"},
      {R"({"data": "a"})", "text record member \"data\" is a string, not an array"},
      {R"({"data": ["a", 2]})", "text record \"data\" element 1 is a number, not a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      (void)TextData::fromJson(c.json);
      // Reached only when fromJson returns; ADD_FAILURE lets the loop go on to the remaining
      // cases.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace vantrel::test
