/*
 * Pins the JSON text written for a value and the way text is read back into one. Record and Inner
 * supply ToJson and FromJson overloads, which chain one call per field on ObjectWriter or
 * ObjectReader; Marshal and Unmarshal find them through the argument's namespace, so they must
 * stay beside their types. Encoding tests compare exact text, member order included. Decoding
 * tests cover name matching, number ranges, error wording and bytes that are not valid UTF-8.
 */
#include "apiclient/json.h"

#include <gtest/gtest.h>

#include <optional>

namespace apiclient {
namespace {

struct Inner {
  std::string Name;
};
// Always keeps the member even when the string is empty, so a default Inner encodes as
// {"name":""}.
nlohmann::ordered_json ToJson(const Inner& r) { return json::ObjectWriter().Always("name", r.Name).Done(); }
// The name passed to ObjectReader appears in messages such as "into value of type Inner".
base::Status FromJson(const nlohmann::json& in, Inner* r) {
  return json::ObjectReader(in, "Inner").Read("name", &r->Name).status();
}

// One record exercising every field mode and kind.
struct Record {
  std::string Zone;
  int32_t Ttl = 0;
  int64_t Id = 0;
  bool Enabled = false;
  std::vector<std::string> Tags;
  std::optional<int32_t> Weight;
  std::optional<std::string> Probe;
  Inner Child;
  std::vector<Inner> Children;
  double Ratio = 0;
};
// ordered_json keeps insertion order, so the order of these calls is the order of members in the
// text; moving one breaks the exact comparisons below.
nlohmann::ordered_json ToJson(const Record& r) {
  return json::ObjectWriter()
      .Always("zone", r.Zone)
      .OmitEmpty("ttl", r.Ttl)
      .OmitEmpty("id", r.Id)
      .OmitEmpty("enabled", r.Enabled)
      .OmitEmpty("tags", r.Tags)
      .NullIfUnset("weight", r.Weight)
      .OmitEmpty("probe", r.Probe)
      .Always("child", r.Child)
      .OmitEmpty("children", r.Children)
      .OmitEmpty("ratio", r.Ratio)
      .Done();
}
// Messages join the type name given here with the JSON member name, as in "Record.ttl". The chain
// runs to its end even after a failed read, and status() reports the outcome.
base::Status FromJson(const nlohmann::json& in, Record* r) {
  return json::ObjectReader(in, "Record")
      .Read("zone", &r->Zone)
      .ReadInt32("ttl", &r->Ttl)
      .ReadInt64("id", &r->Id)
      .ReadBool("enabled", &r->Enabled)
      .ReadStringList("tags", &r->Tags)
      .Read("weight", &r->Weight)
      .Read("probe", &r->Probe)
      .Read("child", &r->Child)
      .Read("children", &r->Children)
      .ReadDouble("ratio", &r->Ratio)
      .status();
}

TEST(JsonEncode, FieldModesAndOrder) {
  Record empty;
  // OmitEmpty drops zero, false, empty lists and an unset optional; NullIfUnset writes null
  // instead, and Always keeps child although everything in it is empty.
  EXPECT_EQ(json::Marshal(empty), R"({"zone":"","weight":null,"child":{"name":""}})");

  Record full;
  full.Zone = "example.com";
  full.Ttl = 3600;
  // This is 1099511627776, too large for 32 bits, so a narrowing step anywhere in the encoder
  // would show.
  full.Id = 1LL << 40;
  full.Enabled = true;
  full.Tags = {"a", "b"};
  full.Weight = 0;  // set to zero is sent, not null
  full.Probe = "";  // set to empty is sent
  full.Child.Name = "c";
  full.Children = {Inner{"x"}};
  full.Ratio = 0.5;
  EXPECT_EQ(json::Marshal(full),
            R"({"zone":"example.com","ttl":3600,"id":1099511627776,"enabled":true,)"
            R"("tags":["a","b"],"weight":0,"probe":"","child":{"name":"c"},)"
            R"("children":[{"name":"x"}],"ratio":0.5})");
}

TEST(JsonEncode, EscapesAndInvalidUtf8) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"a&b", R"("a\u0026b")"},
      {"<script>", R"("\u003cscript\u003e")"},
      {"quote\" back\\ nl\n", R"("quote\" back\\ nl\n")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},   // valid UTF-8 kept as is
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},    // invalid byte -> U+FFFD
      {"\xC3", "\"\xEF\xBF\xBD\""},           // truncated sequence
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::Marshal(c.text), c.json) << c.text;
  }
  // Keys are escaped too.
  nlohmann::ordered_json raw = {{"a<b", 1}};
  EXPECT_EQ(json::Dump(raw), R"({"a\u003cb":1})");
}

TEST(JsonDecode, LenientMatching) {
  Record r;
  // Filled in beforehand so the check for "z" proves that "ZONE" overwrote it.
  r.Zone = "kept";
  ASSERT_TRUE(json::Unmarshal(R"({"ZONE":"z","TTL":60,"unknown":{"deep":[1,2]},)"
                              R"("Child":{"NAME":"n"},"Children":[{"name":"a"},{"Name":"b"}]})",
                              &r).ok());
  EXPECT_EQ(r.Zone, "z");
  EXPECT_EQ(r.Ttl, 60);
  EXPECT_EQ(r.Child.Name, "n");
  // Stops the test on a wrong size, so the index below cannot run past the end.
  ASSERT_EQ(r.Children.size(), 2u);
  EXPECT_EQ(r.Children[1].Name, "b");

  // An exact match wins over a case-insensitive one.
  Record exact;
  // nlohmann::json keeps members sorted by name, which puts "Zone" before "zone". A reader that
  // took the first case-insensitive match would return "fold".
  ASSERT_TRUE(json::Unmarshal(R"({"Zone":"fold","zone":"exact"})", &exact).ok());
  EXPECT_EQ(exact.Zone, "exact");

  // Missing members leave fields as they were; null clears only lists and optionals.
  Record pre;
  pre.Zone = "z";
  pre.Ttl = 5;
  pre.Tags = {"t"};
  pre.Weight = 3;
  ASSERT_TRUE(json::Unmarshal(R"({"ttl":null,"tags":null,"weight":null})", &pre).ok());
  // Zone is absent from the input, while ttl is present as null; both keep their earlier values.
  EXPECT_EQ(pre.Zone, "z");
  EXPECT_EQ(pre.Ttl, 5);
  EXPECT_TRUE(pre.Tags.empty());
  EXPECT_FALSE(pre.Weight.has_value());

  Record nothing;
  // A top-level null is accepted for a record, although an array in the same place is an error.
  EXPECT_TRUE(json::Unmarshal("null", &nothing).ok());
}

TEST(JsonDecode, IntegerRangeAndKinds) {
  struct Case {
    std::string json;
    std::string error;  // empty: decodes
  };
  // The limits are tested from both sides: 2147483647 fits int32 and 2147483648 does not. An
  // integer field refuses 1.0 as well as 1.5, so the written form counts, not the value. A bad
  // list element is reported with the element type string, a bad list with []string.
  const Case cases[] = {
      {R"({"ttl":2147483647,"id":9223372036854775807})", ""},
      {R"({"ttl":-2147483648,"id":-9223372036854775808})", ""},
      {R"({"ttl":2147483648})",
       "json: cannot unmarshal number 2147483648 into field Record.ttl of type int32"},
      {R"({"ttl":-2147483649})",
       "json: cannot unmarshal number -2147483649 into field Record.ttl of type int32"},
      {R"({"id":9223372036854775808})",
       "json: cannot unmarshal number 9223372036854775808 into field Record.id of type int64"},
      {R"({"ttl":1.5})", "json: cannot unmarshal number 1.5 into field Record.ttl of type int32"},
      {R"({"ttl":1.0})", "json: cannot unmarshal number 1.0 into field Record.ttl of type int32"},
      {R"({"ttl":"60"})", "json: cannot unmarshal string into field Record.ttl of type int32"},
      {R"({"zone":5})", "json: cannot unmarshal number into field Record.zone of type string"},
      {R"({"enabled":"true"})", "json: cannot unmarshal string into field Record.enabled of type bool"},
      {R"({"tags":"a"})", "json: cannot unmarshal string into field Record.tags of type []string"},
      {R"({"tags":["a",1]})", "json: cannot unmarshal number into field Record.tags of type string"},
      {R"({"child":[]})", "json: cannot unmarshal array into value of type Inner"},
      {R"([1])", "json: cannot unmarshal array into value of type Record"},
      {R"({"ratio":3})", ""},
  };
  for (const Case& c : cases) {
    // A fresh record for each case keeps values from an earlier one out of the next.
    Record r;
    const base::Status s = json::Unmarshal(c.json, &r);
    // A successful status has an empty message, so one comparison covers both outcomes.
    EXPECT_EQ(s.message(), c.error) << c.json;
  }
}

TEST(JsonDecode, FirstErrorKeptLaterFieldsStillRead) {
  Record r;
  const base::Status s = json::Unmarshal(R"({"ttl":"x","zone":"z"})", &r);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(r.Zone, "z");
}

TEST(JsonDecode, TopLevelValuesAndParseErrors) {
  std::vector<int64_t> ids;
  // The last number does not fit in 32 bits, so the elements must be read as int64.
  ASSERT_TRUE(json::Unmarshal("[1,2,30000000000]", &ids).ok());
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 30000000000}));

  nlohmann::json raw;
  ASSERT_TRUE(json::Unmarshal(R"({"a":[1]})", &raw).ok());
  EXPECT_EQ(raw["a"][0], 1);

  std::map<std::string, int32_t> counts;
  ASSERT_TRUE(json::Unmarshal(R"({"a":1})", &counts).ok());
  EXPECT_EQ(counts["a"], 1);

  using namespace std::string_literals;
  // A NUL byte ended the text for the parser, which then took what preceded it.
  for (const std::string& bad : {""s, "{"s, "{} x"s, "<html>"s, "{\"a\":1}\0{{{"s, "{}\0"s,
                                 "{\"a\":\"x\0y\"}"s, "[1,\n\0]"s}) {
    // The s suffix keeps the full length of each literal, so text after an embedded NUL reaches
    // the parser. Even "{}" followed by a single NUL has to fail.
    const base::Status s = json::Unmarshal(bad, &raw);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(s.message().rfind("invalid JSON: parse error", 0), 0u) << bad << ": " << s.message();
  }
}

TEST(JsonDecode, ParseErrorsNeverQuoteTheText) {
  // A truncated answer may end inside a password.
  for (const char* text : {R"({"password":"hunter2)", R"({"password":hunter2})",
                           R"({"a":1} hunter2)", "{\"password\":\"hunter2\xFF",
                           // Text that looks like the parser's own ending.
                           R"({"password":"x'; expected hunter2})"}) {
    nlohmann::json raw;
    const std::string error = json::Unmarshal(text, &raw).message();
    // The column differs between inputs, so the compared prefix ends just before it.
    EXPECT_EQ(error.rfind("invalid JSON: parse error at line 1, column ", 0), 0u) << error;
    // Searching for the shorter "hunter" also catches a message that quotes only part of the
    // value.
    EXPECT_EQ(error.find("hunter"), std::string::npos) << error;
  }
  // What the parser expected stays.
  nlohmann::json raw;
  // A string stands where the colon belongs, so the message can name the expected token without
  // repeating the one it found.
  EXPECT_NE(json::Unmarshal(R"({"a" "hunter2"})", &raw).message().find("; expected ':'"), std::string::npos);
}

TEST(JsonDecode, InvalidUtf8BecomesReplacementCharacter) {
  struct Case {
    std::string json;
    std::string zone;
  };
  // In these inputs each rejected byte becomes its own U+FFFD: three for the surrogate, two for
  // the overlong form, one for the lone lead byte. The closing quote after a truncated sequence is
  // not swallowed.
  const Case cases[] = {
      {"{\"zone\":\"caf\xE9\"}", "caf\xEF\xBF\xBD"},             // Latin-1 byte
      {"{\"zone\":\"\xC3\"}", "\xEF\xBF\xBD"},                   // truncated sequence
      {"{\"zone\":\"\xED\xA0\x80\"}", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"{\"zone\":\"\xC0\xAF\"}", "\xEF\xBF\xBD\xEF\xBF\xBD"},        // overlong
      {"{\"zone\":\"ok \xC3\xA9 \xF0\x9F\x98\x80\"}", "ok \xC3\xA9 \xF0\x9F\x98\x80"},  // valid kept
  };
  for (const Case& c : cases) {
    Record r;
    ASSERT_TRUE(json::Unmarshal(c.json, &r).ok()) << c.json;
    EXPECT_EQ(r.Zone, c.zone);
  }
  // Outside a string such a byte is still a syntax error, reported without it.
  nlohmann::json raw;
  // Replacement applies to string contents only; here the byte stands where a value should begin.
  const base::Status s = json::Unmarshal("{\"a\":\xFF}", &raw);
  EXPECT_EQ(s.message().rfind("invalid JSON: parse error", 0), 0u) << s.message();
}

}  // namespace
}  // namespace apiclient
