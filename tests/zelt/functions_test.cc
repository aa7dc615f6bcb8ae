// The provider's functions, called as the host calls them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/engine.h"
#include "zelt/provider.h"

namespace zelt {
namespace {

using framework::Value;

// One row of a table: a call and what must come of it. The trailing members have defaults, so a
// row for a success stops after want, while a row for a failure writes {} for want and adds the
// error text. A failure that belongs to no single argument leaves error_argument out and so
// expects -1.
struct Call {
  const char* what;
  std::string function;
  std::vector<Value> arguments;
  Value want = {};        // when no error is wanted
  std::string error = {};  // a part of the error text; empty: none
  int error_argument = -1;  // the argument it is tied to; -1: the call
};

// Runs the rows in order against one engine. Failures are reported with EXPECT, so one bad row
// does not keep the later ones from being run.
void Check(const std::vector<Call>& calls) {
  // Functions run on an instance that is never configured.
  const framework::Engine engine(Provider());
  for (const auto& c : calls) {
    const auto result = engine.CallFunction(c.function, c.arguments);
    if (c.error.empty()) {
      EXPECT_EQ(result.error, "") << c.what;
      EXPECT_EQ(result.result, c.want) << c.what << ": " << result.result.DebugString();
      continue;
    }
    // A call that succeeds has an empty error text, in which a non-empty part cannot be found, so
    // an unexpected success fails here too.
    EXPECT_NE(result.error.find(c.error), std::string::npos) << c.what << ": " << result.error;
    // The argument index is optional and counted from zero; when it is missing, -1 stands in for
    // it so that it can be compared with the row's default.
    EXPECT_EQ(result.argument ? static_cast<int>(*result.argument) : -1, c.error_argument) << c.what;
  }
}

Value S(const std::string& text) { return Value::String(text); }

TEST(FunctionsTest, RecordFqdn) {
  // 63 is the longest label accepted. The last row joins three such labels with dots, 191
  // characters, to a zone of 63; with the dot between them the name has 255, over the limit of
  // 253. Neither argument is too long alone, so the error is tied to the call.
  const std::string label63(63, 'a');
  Check({
      {"a subdomain", "record_fqdn", {S("www"), S("example.org")}, S("www.example.org")},
      {"the apex", "record_fqdn", {S(""), S("example.org")}, S("example.org")},
      {"an absolute zone", "record_fqdn", {S("www"), S("example.org.")}, S("www.example.org")},
      {"deeper, wildcard and underscores", "record_fqdn", {S("*._dmarc.mail"), S("example.org")},
       S("*._dmarc.mail.example.org")},
      {"a label of 63", "record_fqdn", {S(label63), S("example.org")}, S(label63 + ".example.org")},
      {"an absolute subdomain", "record_fqdn", {S("www."), S("example.org")}, {}, "ends with a dot", 0},
      {"an empty label", "record_fqdn", {S("a..b"), S("example.org")}, {}, "has an empty label", 0},
      {"a label of 64", "record_fqdn", {S(label63 + "a"), S("example.org")}, {}, "longer than 63", 0},
      {"a wildcard inside", "record_fqdn", {S("a.*"), S("example.org")}, {}, "cannot hold", 0},
      {"a space", "record_fqdn", {S("w w"), S("example.org")}, {}, "cannot hold", 0},
      {"no zone", "record_fqdn", {S("www"), S("")}, {}, "the zone is empty", 1},
      {"only a dot", "record_fqdn", {S("www"), S(".")}, {}, "the zone is empty", 1},
      {"a zone with a wildcard", "record_fqdn", {S("www"), S("*.example.org")}, {}, "cannot hold", 1},
      {"too long a name", "record_fqdn", {S(label63 + "." + label63 + "." + label63), S(label63)}, {},
       "longer than the 253 characters"},
  });
}

TEST(FunctionsTest, ReverseName) {
  // The name reverses the bytes of an IPv4 address and the hex digits of an IPv6 address,
  // including the zeros that "::" hides: 32 digits, in lower case whatever the input. An
  // IPv4-mapped address gets the IPv4 form.
  Check({
      {"IPv4", "reverse_name", {S("192.0.2.7")}, S("7.2.0.192.in-addr.arpa")},
      {"IPv6", "reverse_name", {S("2001:db8::567:89ab")},
       S("b.a.9.8.7.6.5.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa")},
      {"IPv6 in capitals", "reverse_name", {S("2001:DB8::1")},
       S("1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa")},
      {"IPv4-mapped", "reverse_name", {S("::ffff:192.0.2.7")}, S("7.2.0.192.in-addr.arpa")},
      {"a block", "reverse_name", {S("192.0.2.0/24")}, {}, "is a block", 0},
      {"not an address", "reverse_name", {S("192.0.2.256")}, {}, "is not an IP address", 0},
      {"a name", "reverse_name", {S("www.example.org")}, {}, "is not an IP address", 0},
  });
}

TEST(FunctionsTest, CidrContains) {
  Check({
      {"inside", "cidr_contains", {S("192.0.2.0/24"), S("192.0.2.7")}, Value::Bool(true)},
      {"outside", "cidr_contains", {S("192.0.2.0/24"), S("192.0.3.7")}, Value::Bool(false)},
      {"host bits in the block", "cidr_contains", {S("192.0.2.9/24"), S("192.0.2.200")}, Value::Bool(true)},
      {"a /0", "cidr_contains", {S("0.0.0.0/0"), S("203.0.113.1")}, Value::Bool(true)},
      {"a /32", "cidr_contains", {S("192.0.2.7/32"), S("192.0.2.8")}, Value::Bool(false)},
      {"a prefix inside a byte", "cidr_contains", {S("192.0.2.0/25"), S("192.0.2.128")}, Value::Bool(false)},
      {"IPv6", "cidr_contains", {S("2001:db8::/32"), S("2001:db8:ffff::1")}, Value::Bool(true)},
      {"IPv6 outside", "cidr_contains", {S("2001:db8::/32"), S("2001:db9::1")}, Value::Bool(false)},
      {"IPv4-mapped in an IPv4 block", "cidr_contains", {S("192.0.2.0/24"), S("::ffff:192.0.2.7")},
       Value::Bool(true)},
      {"IPv4 in a block of mapped addresses", "cidr_contains", {S("::ffff:192.0.2.0/120"), S("192.0.2.7")},
       Value::Bool(true)},
      {"IPv6 in an IPv4 block", "cidr_contains", {S("192.0.2.0/24"), S("2001:db8::1")}, {},
       "is an IPv6 address and \"192.0.2.0/24\" an IPv4 block", 1},
      {"IPv4 in an IPv6 block", "cidr_contains", {S("::/0"), S("192.0.2.7")}, {}, "is an IPv4 address", 1},
      {"no prefix", "cidr_contains", {S("192.0.2.0"), S("192.0.2.7")}, {}, "not an IP block", 0},
      {"a prefix too long", "cidr_contains", {S("192.0.2.0/33"), S("192.0.2.7")}, {}, "not an IP block", 0},
      {"a block for the address", "cidr_contains", {S("192.0.2.0/24"), S("192.0.2.7/32")}, {},
       "is not an IP address", 1},
  });
}

// `n` copies of `piece`.
std::string Times(size_t n, const std::string& piece) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(FunctionsTest, TxtChunks) {
  const std::string euro = "\xe2\x82\xac";  // three bytes
  // A piece holds up to 255 bytes counted before escaping, so 300 bytes become 255 and 45. A
  // character is not split: in the last row "a" and 84 characters make 253 bytes, the 85th would
  // end at 256, and so it moves to the next piece. Empty text still gives one quoted empty piece.
  Check({
      {"300 bytes", "txt_chunks", {S(std::string(300, 'a'))},
       S("\"" + std::string(255, 'a') + "\" \"" + std::string(45, 'a') + "\"")},
      {"exactly 255", "txt_chunks", {S(std::string(255, 'a'))}, S("\"" + std::string(255, 'a') + "\"")},
      {"empty", "txt_chunks", {S("")}, S("\"\"")},
      {"quotes and backslashes", "txt_chunks", {S("v=1; \"a\\b\"")}, S("\"v=1; \\\"a\\\\b\\\"\"")},
      // 254 letters and a quote fill the first piece, though the escaped
      // quote makes it 256 characters long.
      {"an escape across the boundary", "txt_chunks", {S(std::string(254, 'a') + "\"\"")},
       S("\"" + std::string(254, 'a') + "\\\"\" \"\\\"\"")},
      // 85 characters of 3 bytes are 255; the 86th starts the next piece.
      {"UTF-8 at the boundary", "txt_chunks", {S(Times(86, euro))},
       S("\"" + Times(85, euro) + "\" \"" + euro + "\"")},
      {"UTF-8 never split", "txt_chunks", {S("a" + Times(85, euro))},
       S("\"a" + Times(84, euro) + "\" \"" + euro + "\"")},
  });
}

}  // namespace
}  // namespace zelt
