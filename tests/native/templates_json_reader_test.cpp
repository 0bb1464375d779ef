// The strict reader that every template and pack file goes through.
#include <gtest/gtest.h>

#include <string>

#include "library/templates/document_scan.hpp"
#include "library/templates/json_reader.hpp"

namespace {

using pixmora::templates::JsonReader;
using pixmora::templates::parse_json;
using Failure = JsonReader::Failure;
using nlohmann::json;

// Wraps `inner` in `depth` pairs of brackets: nested(2) gives [[1]]. The depth cases rest on the
// brackets alone; the number inside does not count as a level, since nested(kMaxJsonDepth) is
// still accepted.
std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonReader, AcceptsJsonAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    Failure expected;
  };
  // Two cases turn on number range: 1e-400 only underflows and is accepted, while 1e400 does not
  // fit a double and is a syntax failure. The third duplicate case shows that sibling objects may
  // share the key k, but one object may not repeat it even with another key between. The text
  // nested 100,000 deep must end in TooDeep, not in an exhausted stack.
  const std::vector<Case> cases = {
      {R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", Failure::None},
      {" \t\r\n[ 1 , 2 ]\n", Failure::None},
      {R"("\ud83d\ude00 \u00e5 \/ \" \\ \b\f\n\r\t")", Failure::None},
      {"\"r\xC3\xA4ksm\xC3\xB6rg\xC3\xA5s\"", Failure::None},
      {"1e-400", Failure::None},
      {R"({"a":1,"a":2})", Failure::DuplicateKey},
      {R"({"a":1,"\u0061":2})", Failure::DuplicateKey},  // the same key, escaped
      {R"([{"k":1},{"k":2},{"x":{"k":1,"y":2,"k":3}}])", Failure::DuplicateKey},
      {"{} x", Failure::Syntax},
      {"{}{}", Failure::Syntax},
      {"1 2", Failure::Syntax},
      {"", Failure::Syntax},
      {"[1,]", Failure::Syntax},
      {R"({"a":1,})", Failure::Syntax},
      {"{'a':1}", Failure::Syntax},
      {"01", Failure::Syntax},
      {"1.", Failure::Syntax},
      {"-", Failure::Syntax},
      {"+1", Failure::Syntax},
      {"1e400", Failure::Syntax},
      {"nul", Failure::Syntax},
      {"[1", Failure::Syntax},
      {R"("\ud800")", Failure::Syntax},            // a lone high surrogate
      {R"("\udc00")", Failure::Syntax},            // a lone low surrogate
      {R"("\x41")", Failure::Syntax},
      {"\"a\tb\"", Failure::Syntax},               // a raw control character
      {"\"\xFF\"", Failure::Syntax},               // not UTF-8
      {"\"\xC0\xAF\"", Failure::Syntax},           // an overlong form
      {"\"\xED\xA0\x80\"", Failure::Syntax},       // an encoded surrogate
      {"\"\xE2\x82\"", Failure::Syntax},           // cut short
      {"\xEF\xBB\xBF{}", Failure::Syntax},         // a byte-order mark is not white space
      {nested(pixmora::templates::kMaxJsonDepth), Failure::None},
      {nested(pixmora::templates::kMaxJsonDepth + 1), Failure::TooDeep},
      {nested(100'000), Failure::TooDeep},
  };
  for (const auto& c : cases) {
    // The trace is cut to 60 bytes because the deepest case is 200,001 bytes long.
    SCOPED_TRACE(c.text.substr(0, 60));
    Failure why = Failure::None;
    auto value = parse_json(c.text, {}, &why);
    // A failure must also leave no value, so a caller that looks only at the result never sees a
    // half-built document.
    EXPECT_EQ(value.has_value(), c.expected == Failure::None);
    EXPECT_EQ(why, c.expected);
  }
}

TEST(JsonReader, BuildsTheSameValueAsAPlainParser) {
  // The last three numbers sit at the edges of the integer kinds: 2^64 - 1 is the largest
  // unsigned, -2^63 the smallest signed, and 2^64 fits neither and becomes a float. The line break
  // inside the array is plain white space.
  const std::string text = R"({"v":2,"title":"Sommar \u00e5r \"24\"","n":[0,-1,2.5,1e3,18446744073709551615,
      -9223372036854775808,18446744073709551616],"o":{"z":null,"a":[{}, []]},"e":"\ud83d\ude00"})";
  auto ours = parse_json(text);
  ASSERT_TRUE(ours);
  EXPECT_EQ(*ours, json::parse(text));
  // The kinds are checked apart from the comparison above, because nlohmann's == takes 1e3 and
  // 1000 as equal.
  EXPECT_TRUE((*ours)["n"][4].is_number_unsigned());
  EXPECT_TRUE((*ours)["n"][5].is_number_integer());
  EXPECT_TRUE((*ours)["n"][6].is_number_float());  // beyond 64 bits
  EXPECT_TRUE((*ours)["n"][3].is_number_float());
}

TEST(JsonReader, RepeatedKeysMayBeAllowedAndThenTheLastWins) {
  auto value = parse_json(R"({"a":1,"a":{"b":2}})", {.refuse_duplicate_keys = false});
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, json::parse(R"({"a":{"b":2}})"));
}

TEST(JsonReader, ManyKeysOfOneObjectAreCheckedWithoutQuadraticWork) {
  // The keys run from k0 to k49999 and the closing brace is left off, so both checks below can
  // finish the text their own way. Comparing each key with all before it would take about 1.25
  // billion comparisons. The repeated k17 comes last, far from its first use.
  std::string text = "{";
  for (int i = 0; i < 50'000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  EXPECT_TRUE(parse_json(text + "}"));
  EXPECT_FALSE(parse_json(text + ",\"k17\":1}"));
}

TEST(JsonReader, StringPrefixesAreComparedUnescaped) {
  JsonReader r(R"("data:image\/png;base64,AAAA")");
  ASSERT_EQ(r.next(), JsonReader::Event::String);
  EXPECT_TRUE(r.escaped());
  // The prefix length counts characters after unescaping: "data:image/png;base64," is 22 long,
  // though the source spends one more byte on the backslash.
  EXPECT_EQ(r.text_prefix(22), "data:image/png;base64,");
  EXPECT_TRUE(pixmora::templates::embedded_image(r.text_prefix(24)));
  EXPECT_TRUE(r.text_is("data:image/png;base64,AAAA"));
  // The whole string must match, not just its beginning: one missing A is enough to fail.
  EXPECT_FALSE(r.text_is("data:image/png;base64,AAA"));
}

TEST(JsonReader, NumbersKeepTheirKind) {
  struct Case {
    std::string text;
    JsonReader::Number kind;
  };
  // The spelling decides the kind, not the value: 2.0 and 2e0 are floats although whole, and -0 is
  // negative because of its sign. The last number is above 2^64 - 1, about 1.8e19, so it becomes a
  // float.
  for (const auto& c : std::vector<Case>{{"2", JsonReader::Number::Unsigned},
                                          {"2.0", JsonReader::Number::Float},
                                          {"2e0", JsonReader::Number::Float},
                                          {"-1", JsonReader::Number::Negative},
                                          {"-0", JsonReader::Number::Negative},
                                          {"99999999999999999999", JsonReader::Number::Float}}) {
    SCOPED_TRACE(c.text);
    JsonReader r(c.text);
    ASSERT_EQ(r.next(), JsonReader::Event::Number);
    EXPECT_EQ(r.number(), c.kind);
    EXPECT_EQ(r.next(), JsonReader::Event::End);
  }
}

}  // namespace
