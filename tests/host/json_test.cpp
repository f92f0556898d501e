// SPDX-License-Identifier: MIT
// hostkit's JSON reader: the values it reads, and the malformed texts it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostkit/json.h"

namespace {

// Parses short texts and looks into the resulting tree through member() and items, then feeds in
// malformed texts, each of which must fail with a message. The last test writes a string with
// jsonQuoted and parses it again, so that writer and reader are checked against each other.
TEST(Json, ReadsEveryKindOfValue) {
  hostkit::JsonValue value;
  std::string error;
  ASSERT_TRUE(
      hostkit::parseJson(R"( {"id":"formant","value":-1.5e1,"on":true,"off":false,"none":null,)"
                         R"("list":[1,[2],{}],"text":"a\"b\\c\/\n\u00e9\ud83c\udfb5"} )",
                         value, error))
      << error;
  EXPECT_EQ(value.member("id")->text, "formant");
  EXPECT_EQ(value.member("value")->number, -15.0);
  EXPECT_TRUE(value.member("on")->boolean);
  EXPECT_FALSE(value.member("off")->boolean);
  EXPECT_EQ(value.member("none")->kind, hostkit::JsonValue::Kind::Null);
  // items[1] is read next, so a list of another length ends the test here.
  ASSERT_EQ(value.member("list")->items.size(), 3u);
  EXPECT_EQ(value.member("list")->items[1].items[0].number, 2.0);
  EXPECT_EQ(value.member("text")->text, "a\"b\\c/\n\xc3\xa9\xf0\x9f\x8e\xb5");
  EXPECT_EQ(value.member("missing"), nullptr);
  EXPECT_EQ(value.member("id")->member("x"), nullptr) << "a string has no members";
}

TEST(Json, RefusesWhatIsNotJson) {
  // Besides broken syntax, the list holds halves of surrogate pairs, a number too large for a
  // double (1e999) and a raw line break inside a string.
  const std::vector<std::string> bad = {
      "",
      "{",
      "{\"a\":}",
      "{\"a\" 1}",
      "{a:1}",
      "[1,]",
      "[1 2]",
      "01",
      "1.",
      "-",
      "1e",
      "tru",
      "\"open",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"a\nb\"",
      "{} {}",
      "nul",
      "1e999",
      "{\"a\":1,}",
      "'a'",
      "[\"\\",
      std::string(100, '[') + std::string(100, ']'),
  };
  for (const std::string &text : bad) {
    hostkit::JsonValue value;
    std::string error;
    EXPECT_FALSE(hostkit::parseJson(text, value, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  hostkit::JsonValue deep;
  std::string error;
  // Nesting is limited, not forbidden: 60 levels are read, while the 100 in the list above are
  // refused.
  EXPECT_TRUE(hostkit::parseJson(std::string(60, '[') + std::string(60, ']'), deep, error))
      << error;
}

TEST(Json, QuotesTextBackReadably) {
  const std::string text = "say \"hi\"\\\n\x01 é";
  hostkit::JsonValue value;
  std::string error;
  // The quotes, the backslash, the line break and the control character must be escaped for the
  // reader to accept the text; the é has to come back byte for byte.
  ASSERT_TRUE(hostkit::parseJson(hostkit::jsonQuoted(text), value, error)) << error;
  EXPECT_EQ(value.text, text);
}

} // namespace
