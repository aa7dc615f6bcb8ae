/*
 * Checks the provider's small shared helpers: parsing and validating addresses, validating enums,
 * reading optional fields, and handling API errors and answers. Several tests walk a table whose
 * rows pair an input with the exact result, and messages are compared in full, so a change of
 * wording in a helper shows up here. Resource data are built in memory from small schemas. The log
 * sink outlives a single call, so the test that sets it also takes it out again.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "apiclient/error.h"
#include "framework/log.h"
#include "framework/resource_data.h"
#include "framework/schema.h"
#include "framework/value.h"
#include "zelt/helpers.h"
#include "zelt/ip_address.h"

namespace zelt {
namespace {

struct AddressCase {
  std::string text;
  bool ip, ipv4, ipv6, block;
};

// Every text against all four address validators, so that each row shows
// how the forms relate.
TEST(AddressValidatorsTest, AcceptAndRefuse) {
  // In these rows a text is an IP exactly when it is IPv4 or IPv6, not both, and a block is none
  // of these. An IPv4-mapped address counts as IPv4 in either spelling: the groups c000:201 are
  // the bytes 192, 0, 2 and 1. With ::fffe in place of ::ffff the address is plain IPv6.
  const std::vector<AddressCase> cases = {
      // text                       ip     ipv4   ipv6   block
      {"192.0.2.1",                 true,  true,  false, false},
      {"010.1.1.1",                 true,  true,  false, false},  // leading zeros are decimal
      {"0000000255.0.0.0",          true,  true,  false, false},
      {"::1",                       true,  false, true,  false},
      {"::",                        true,  false, true,  false},
      {"fd12:34::1",                true,  false, true,  false},
      {"1:2:3:4:5:6:7:8",           true,  false, true,  false},
      {"1:2:3:4:5:6:1.2.3.4",       true,  false, true,  false},
      {"::ffff:192.0.2.1",          true,  true,  false, false},  // IPv4-mapped
      {"::ffff:c000:201",           true,  true,  false, false},
      {"::fffe:192.0.2.1",          true,  false, true,  false},
      {"192.0.2.256",               false, false, false, false},
      {"192.0.2",                   false, false, false, false},
      {"192.0.2.1.5",               false, false, false, false},
      {"192.0.2.1 ",                false, false, false, false},
      {"192.0..1",                  false, false, false, false},
      {"192.0.2.1:80",              false, false, false, false},  // "." first: IPv4 only
      {"fe80::1%eth0",              false, false, false, false},  // no zone suffix
      {"",                          false, false, false, false},
      {"localhost",                 false, false, false, false},
      {"1::2::3",                   false, false, false, false},
      {":1::",                      false, false, false, false},
      {"1:",                        false, false, false, false},
      {"12345::1",                  false, false, false, false},
      {"1:2:3:4:5:6:7:8:9",         false, false, false, false},
      {"1:2:3:4:5:6:7::8",          false, false, false, false},  // "::" must stand for a group
      {"1:2:3:4:5:6:7:1.2.3.4",     false, false, false, false},
      {"::1.2.3.4.5",               false, false, false, false},
      {"192.0.2.0/24",              false, false, false, true},
      {"10.0.0.1/8",                false, false, false, true},   // host bits may be set
      {"192.0.2.0/0",               false, false, false, true},
      {"192.0.2.0/32",              false, false, false, true},
      {"192.0.2.0/024",             false, false, false, true},
      {"fd12:34::/64",              false, false, false, true},
      {"fd12:34::/128",             false, false, false, true},
      {"::ffff:192.0.2.0/120",      false, false, false, true},   // colon form: up to 128
      {"192.0.2.0/33",              false, false, false, false},
      {"fd12:34::/129",             false, false, false, false},
      {"192.0.2.0/",                false, false, false, false},
      {"192.0.2.0/-1",              false, false, false, false},
      {"192.0.2.0/+8",              false, false, false, false},
      {"192.0.2.0/24/8",            false, false, false, false},
      {"192.0.2.0/ 24",             false, false, false, false},
      {"/24",                       false, false, false, false},
  };
  for (const AddressCase& c : cases) {
    // Puts the tested text into a failure, since the checks below would otherwise show only true
    // and false.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ValidateIp(c.text).ok(), c.ip);
    EXPECT_EQ(ValidateIpV4(c.text).ok(), c.ipv4);
    EXPECT_EQ(ValidateIpV6(c.text).ok(), c.ipv6);
    EXPECT_EQ(ValidateIpBlock(c.text).ok(), c.block);
  }
}

TEST(CanonicalTextTest, OneSpellingPerAddress) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"010.001.2.7", "10.1.2.7"},
      {"2001:DB8::1", "2001:db8::1"},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},  // the first of two equal runs
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // one zero group stays "0"
      {"0:0:0:0:0:0:0:0", "::"},
      {"1:0:0:0:0:0:0:0", "1::"},
      {"::FFFF:192.0.2.1", "::ffff:192.0.2.1"},
      {"::192.0.2.1", "::c000:201"},
  };
  for (const auto& [text, canonical] : cases) {
    std::optional<IpAddress> address = ParseIpAddress(text);
    ASSERT_TRUE(address.has_value()) << text;
    EXPECT_EQ(CanonicalText(*address), canonical) << text;
  }
}

TEST(ValidatorsTest, ErrorTextsCarryTheTestedText) {
  // The tested text stands in the message as given, without quotes, so an empty one leaves two
  // spaces in a row.
  EXPECT_EQ(ValidateIpBlock("192.0.2.0").message(), "Value 192.0.2.0 is not a valid IP block");
  EXPECT_EQ(ValidateIp("").message(), "Value  is not a valid IP");
  EXPECT_EQ(ValidateIpV4("fd12:34::1").message(), "Value fd12:34::1 is not a valid IPv4");
  EXPECT_EQ(ValidateIpV6("::ffff:192.0.2.1").message(),
            "Value ::ffff:192.0.2.1 is not a valid IPv6");
  const std::vector<std::string> allowed = {"first", "second"};
  // The text must match a whole member in the same case: neither "Second" nor the prefix "secon"
  // passes, and an empty text is no member either.
  EXPECT_TRUE(ValidateStringEnum("second", allowed).ok());
  EXPECT_EQ(ValidateStringEnum("Second", allowed).message(),
            "Value Second is not among valid values ([first second])");
  EXPECT_FALSE(ValidateStringEnum("secon", allowed).ok());
  EXPECT_FALSE(ValidateStringEnum("", allowed).ok());
}

TEST(ValidatorsTest, AttributeValidatorReportsTheValidatorsError) {
  // ValidateWith and ValidateEnum turn a check of a text into a framework::ValidateFunc, called
  // with a value and an attribute name. The name does not show up in the message, which is that of
  // the plain check.
  framework::ValidateFunc ip = ValidateWith(ValidateIp);
  EXPECT_TRUE(ip(framework::Value::String("::1"), "address").ok());
  EXPECT_EQ(ip(framework::Value::String("x"), "address").message(), "Value x is not a valid IP");

  framework::ValidateFunc mode = ValidateEnum({"tcp", "udp"});
  EXPECT_TRUE(mode(framework::Value::String("udp"), "mode").ok());
  EXPECT_EQ(mode(framework::Value::String("http"), "mode").message(),
            "Value http is not among valid values ([tcp udp])");
}

TEST(OptionalFieldsTest, ZeroValuesAndMissingValues) {
  using framework::Value;
  // False and zero are values in their own right and must be kept; an empty string, by contrast,
  // counts as not set. A caller therefore cannot pass an empty text on through OptionalString.
  EXPECT_EQ(OptionalBool(Value::Bool(false)), std::optional<bool>(false));
  EXPECT_EQ(OptionalBool(Value::Bool(true)), std::optional<bool>(true));
  EXPECT_EQ(OptionalInt(Value::Int(0)), std::optional<int64_t>(0));
  EXPECT_EQ(OptionalInt(Value::Int(-7)), std::optional<int64_t>(-7));
  EXPECT_EQ(OptionalString(Value::String("")), std::nullopt);
  EXPECT_EQ(OptionalString(Value::String("x")), std::optional<std::string>("x"));
  // Null and unknown read the same, so code that must tell them apart has to look at the value
  // itself.
  for (const Value& missing : {Value::Null(), Value::Unknown()}) {
    EXPECT_EQ(OptionalBool(missing), std::nullopt);
    EXPECT_EQ(OptionalInt(missing), std::nullopt);
    EXPECT_EQ(OptionalString(missing), std::nullopt);
  }
  // A value of another kind is no value rather than a misread one.
  EXPECT_EQ(OptionalInt(Value::String("3")), std::nullopt);
  EXPECT_EQ(OptionalBool(Value::Int(1)), std::nullopt);
}

TEST(CheckDeletedTest, NotFoundClearsTheIdOtherErrorsAreWrapped) {
  const framework::SchemaMap schema = {{"name", framework::Attribute::String().Optional()}};
  struct Case {
    std::string name;
    base::Status error;
    std::string message;  // empty: OK
    std::string id_after;
  };
  const apiclient::APIError forbidden{"denied \"x\"", 403, "q1"};
  // Only a status made from an APIError with code 404 clears the id and returns OK. Its text does
  // not decide: the plain error that merely reads "Error 404" is wrapped like the other failures.
  // Wrapping puts "calling", the path, a line break and a tab before the original text. The
  // message of an API error is quoted there, so the quotes in denied "x" appear with backslashes.
  const std::vector<Case> cases = {
      {"404 means gone", apiclient::APIError{"gone", 404, ""}.ToStatus(), "", ""},
      {"403 is an error", forbidden.ToStatus(),
       "calling /ip/1/reverse/2:\n\t Error 403: \"denied \\\"x\\\"\"", "42"},
      {"500 is an error", apiclient::APIError{"", 500, ""}.ToStatus(),
       "calling /ip/1/reverse/2:\n\t Error 500: \"\"", "42"},
      {"transport failure", base::Status::Error("Get \"https://x\": connection refused"),
       "calling /ip/1/reverse/2:\n\t Get \"https://x\": connection refused", "42"},
      {"a plain 404 text is no API error", base::Status::Error("Error 404: \"gone\""),
       "calling /ip/1/reverse/2:\n\t Error 404: \"gone\"", "42"},
      {"no error", base::Status(), "", "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    framework::ResourceData data(&schema, framework::Value(), framework::Value());
    data.SetId("42");
    data.SetString("name", "kept");
    std::vector<std::string> lines;
    // The sink writes to lines by reference, and lines ends with this pass of the loop. It is
    // taken out right after the call, before the checks, so that nothing logs into a vector that
    // is gone.
    framework::SetLogSinkForTesting([&](std::string_view line) { lines.emplace_back(line); });
    base::Status result = CheckDeleted(data, c.error, "/ip/1/reverse/2", "Reverse 42");
    framework::SetLogSinkForTesting(nullptr);
    // Only the object dropped is told of, once.
    EXPECT_EQ(lines, c.id_after.empty() ? std::vector<std::string>{"[WARN] ZELT Reverse 42 no longer exists: removed from the state"}
                                        : std::vector<std::string>{});
    EXPECT_EQ(result.message(), c.message);
    EXPECT_EQ(result.ok(), c.message.empty());
    EXPECT_EQ(data.Id(), c.id_after);
    // Dropping the object means clearing its id; the name stays as it was in the 404 case as well.
    EXPECT_EQ(data.GetString("name"), "kept");
  }
}

TEST(CheckAnswerIdTest, AReadKeepsTheIdItAskedFor) {
  struct Case {
    std::string answered;
    std::string message;  // empty: OK
  };
  // Ids are compared as text, so "042" does not pass for "42" although the number is the same. An
  // empty id and "0" are both reported as no id, while "-1" is reported as another one.
  const std::vector<Case> cases = {
      {"42", ""},
      {"", "calling /cloud/project/p/user/42:\n\t the answer names no user id instead of \"42\""},
      {"0", "calling /cloud/project/p/user/42:\n\t the answer names no user id instead of \"42\""},
      {"-1", "calling /cloud/project/p/user/42:\n\t the answer names user \"-1\" instead of \"42\""},
      {"a/b", "calling /cloud/project/p/user/42:\n\t the answer names user \"a/b\" instead of \"42\""},
      {"042", "calling /cloud/project/p/user/42:\n\t the answer names user \"042\" instead of \"42\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answered);
    EXPECT_EQ(CheckAnswerId("42", c.answered, "user", "/cloud/project/p/user/42").message(), c.message);
  }
  // A numeric id goes by the same rules: 42 matches the text "42", and 0 means that the answer
  // held none.
  EXPECT_TRUE(CheckAnswerId("42", int64_t{42}, "user", "/x").ok());
  EXPECT_EQ(CheckAnswerId("42", int64_t{0}, "user", "/x").message(),
            "calling /x:\n\t the answer names no user id instead of \"42\"");
}

TEST(StringsFromSchemaTest, NoListWhenUnsetOrEmpty) {
  const framework::SchemaMap schema = {
      {"names", framework::Attribute::SetOf(framework::AttributeKind::kString).Optional()}};
  // Nothing is written to this one, while the next is given an empty set on purpose; both give
  // nullopt, so a caller sees no difference.
  framework::ResourceData unset(&schema, framework::Value(), framework::Value());
  EXPECT_EQ(OptionalStringList(unset, "names"), std::nullopt);

  framework::ResourceData empty(&schema, framework::Value(), framework::Value());
  empty.SetStringSet("names", {});
  EXPECT_EQ(OptionalStringList(empty, "names"), std::nullopt);

  framework::ResourceData two(&schema, framework::Value(), framework::Value());
  // The repeated "b" is stored once. As text "1908338681" comes first because 1 sorts before 3,
  // though as a number it is the larger.
  two.SetStringSet("names", {"b", "a", "b"});
  std::optional<std::vector<std::string>> list = OptionalStringList(two, "names");
  ASSERT_TRUE(list.has_value());
  // The set's order: by the decimal text of each hash ("1908338681" for b
  // before "390611389" for a), not the order given.
  EXPECT_EQ(*list, (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace zelt
