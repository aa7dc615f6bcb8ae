/*
 * Turns an address into its PTR name by walking its 16 bytes from last to first. Addresses with an
 * IPv4 form use the last four bytes in decimal, the others use every byte as two hexadecimal
 * digits.
 */
#include <string>
#include <vector>

#include "zelt/functions/functions.h"
#include "zelt/ip_address.h"

namespace zelt {
namespace {

using framework::Value;

base::Result<Value> ReverseName(const std::vector<Value>& args) {
  const std::string& text = args[0].as_string();
  if (text.find('/') != std::string::npos) {
    return framework::ArgumentError(0, "\"" + text + "\" is a block; the reverse name is an address's");
  }
  const std::optional<IpAddress> address = ParseIpAddress(text);
  if (!address) return framework::ArgumentError(0, "\"" + text + "\" is not an IP address");
  const auto& bytes = address->bytes;
  std::string name;
  if (address->HasIpv4Form()) {
    // An IPv4-mapped address names the IPv4 host: its PTR is under
    // in-addr.arpa, where resolvers look it up.
    for (int i = 15; i >= 12; --i) name += std::to_string(bytes[i]) + ".";
    return Value::String(name + "in-addr.arpa");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  // The low half of each byte comes before the high half, because the order of digits is reversed
  // and not just that of bytes: a last byte of 0x1a gives "a.1.". For 2001:db8::1 the name starts
  // with "1.0.0.0." and ends with "8.b.d.0.1.0.0.2.ip6.arpa".
  for (int i = 15; i >= 0; --i) {
    name += kHex[bytes[i] & 0xf];
    name += '.';
    name += kHex[bytes[i] >> 4];
    name += '.';
  }
  return Value::String(name + "ip6.arpa");
}

}  // namespace

framework::Function ReverseNameFunction() {
  using framework::Attribute;
  framework::Function f;
  f.summary = "The reverse DNS name of an IP address";
  f.description =
      "The name under which the address's PTR record lives: its IPv4 bytes in reverse order under in-addr.arpa "
      "(reverse_name(\"192.0.2.7\") is \"7.2.0.192.in-addr.arpa\"), or the 32 hexadecimal digits of an IPv6 "
      "address in reverse order under ip6.arpa. An IPv4-mapped IPv6 address (::ffff:192.0.2.7) is the IPv4 "
      "address it maps. The name has no trailing dot.";
  f.parameters = {{"ip", Attribute::String(), "An IPv4 or IPv6 address, without a prefix length."}};
  f.return_type = Attribute::String();
  f.call = ReverseName;
  return f;
}

}  // namespace zelt
