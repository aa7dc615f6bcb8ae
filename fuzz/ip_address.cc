// The address and block reader every type uses. Checked against the C
// library: a text inet_pton takes reads to the same bytes here, and an
// address read here, written in canonical form, is one inet_pton takes with
// the same bytes, and reads back here the same. A block's prefix fits its
// family and reads back the same.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "zelt/ip_address.h"

namespace {

std::string Canonical(const zelt::IpAddress& address) {
  char text[64];
  const auto& b = address.bytes;
  if (address.dotted_ipv4) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[12], b[13], b[14], b[15]);
  } else {
    int n = 0;
    for (int i = 0; i < 16; i += 2) {
      n += std::snprintf(text + n, sizeof text - n, i ? ":%x" : "%x", (b[i] << 8) | b[i + 1]);
    }
  }
  return text;
}

// The 16 bytes inet_pton gives (IPv4 in its mapped form), or false.
bool SystemReads(const std::string& text, int family, uint8_t out[16]) {
  if (family == AF_INET) {
    std::memset(out, 0, 16);
    out[10] = out[11] = 0xff;
    return inet_pton(AF_INET, text.c_str(), out + 12) == 1;
  }
  return inet_pton(AF_INET6, text.c_str(), out) == 1;
}

void CheckAddress(std::string_view input) {
  const std::optional<zelt::IpAddress> ours = zelt::ParseIpAddress(input);
  const std::string text(input);
  if (input.find('\0') == std::string_view::npos) {  // a NUL would end the C string
    for (int family : {AF_INET, AF_INET6}) {
      uint8_t system[16];
      if (!SystemReads(text, family, system)) continue;
      fuzz::Expect(ours.has_value() && std::memcmp(ours->bytes.data(), system, 16) == 0 &&
                       ours->dotted_ipv4 == (family == AF_INET),
                   "an address inet_pton reads reads the same here", text);
    }
  }
  if (!ours) return;
  const std::string canonical = Canonical(*ours);
  uint8_t system[16];
  fuzz::Expect(SystemReads(canonical, ours->dotted_ipv4 ? AF_INET : AF_INET6, system) &&
                   std::memcmp(ours->bytes.data(), system, 16) == 0,
               "inet_pton reads the canonical form to the same bytes", text + " -> " + canonical);
  const std::optional<zelt::IpAddress> again = zelt::ParseIpAddress(canonical);
  fuzz::Expect(again && again->bytes == ours->bytes && again->dotted_ipv4 == ours->dotted_ipv4,
               "the canonical form reads back the same", canonical);
}

void CheckBlock(std::string_view input) {
  const std::optional<zelt::IpBlock> block = zelt::ParseIpBlock(input);
  if (!block) return;
  const int max = block->address.dotted_ipv4 ? 32 : 128;
  fuzz::Expect(block->prefix_length >= 0 && block->prefix_length <= max, "the prefix fits the family",
               std::string(input));
  const std::string canonical = Canonical(block->address) + "/" + std::to_string(block->prefix_length);
  const std::optional<zelt::IpBlock> again = zelt::ParseIpBlock(canonical);
  fuzz::Expect(again && again->address.bytes == block->address.bytes &&
                   again->prefix_length == block->prefix_length,
               "the canonical block reads back the same", canonical);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckAddress(input);
  CheckBlock(input);
  return 0;
}
