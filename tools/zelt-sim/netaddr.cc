/*
 * Turns text into addresses and prefix blocks and computes on their bytes, most significant first.
 * Text that does not parse gives nullopt. Membership, offsets and block text all start from
 * Network(), so host bits in the stored address do not affect them.
 */
#include "zelt-sim/netaddr.h"

#include <arpa/inet.h>

#include <cstring>

namespace zeltsim {

std::string IpAddress::Canonical() const {
  char buf[INET6_ADDRSTRLEN];
  inet_ntop(v4 ? AF_INET : AF_INET6, bytes.data(), buf, sizeof buf);
  return buf;
}

std::optional<IpAddress> ParseIp(const std::string& text) {
  IpAddress ip;
  if (inet_pton(AF_INET, text.c_str(), ip.bytes.data()) == 1) {
    ip.v4 = true;
    return ip;
  }
  if (inet_pton(AF_INET6, text.c_str(), ip.bytes.data()) == 1) {
    ip.v4 = false;
    return ip;
  }
  return std::nullopt;
}

std::optional<IpBlockRange> ParseBlock(const std::string& text) {
  size_t slash = text.find('/');
  if (slash == std::string::npos || slash + 1 >= text.size()) return std::nullopt;
  auto ip = ParseIp(text.substr(0, slash));
  std::string prefix_text = text.substr(slash + 1);
  // At most three digits keeps the sum below within 999, far from overflowing an int.
  if (!ip || prefix_text.size() > 3) return std::nullopt;
  int prefix = 0;
  for (char c : prefix_text) {
    if (c < '0' || c > '9') return std::nullopt;
    prefix = prefix * 10 + (c - '0');
  }
  if (prefix > (ip->v4 ? 32 : 128)) return std::nullopt;
  return IpBlockRange{*ip, prefix};
}

IpAddress IpBlockRange::Network() const {
  IpAddress net = address;
  size_t length = address.v4 ? 4 : 16;
  for (size_t i = 0; i < length; ++i) {
    // Prefix bits left from this byte on. For a v4 /20 they are 20, 12, 4 and -4, which gives the
    // masks ff, ff, f0 and 00.
    int bits = prefix - static_cast<int>(i) * 8;
    unsigned char mask = bits >= 8 ? 0xff : bits <= 0 ? 0 : static_cast<unsigned char>(0xff << (8 - bits));
    net.bytes[i] &= mask;
  }
  return net;
}

bool IpBlockRange::Contains(const IpAddress& ip) const {
  if (ip.v4 != address.v4) return false;
  IpBlockRange other{ip, prefix};
  // Comparing all 16 bytes works for v4 too, as long as the 12 unused ones are equal; ParseIp
  // leaves them zero.
  return std::memcmp(other.Network().bytes.data(), Network().bytes.data(), 16) == 0;
}

IpAddress IpBlockRange::Offset(unsigned value) const {
  IpAddress out = Network();
  int i = (address.v4 ? 4 : 16) - 1;
  unsigned carry = value;
  while (carry != 0 && i >= 0) {
    unsigned sum = out.bytes[i] + (carry & 0xff);
    out.bytes[i] = static_cast<unsigned char>(sum);
    carry = (carry >> 8) + (sum >> 8);
    --i;
  }
  return out;
}

std::string IpBlockRange::Canonical() const {
  return Network().Canonical() + "/" + std::to_string(prefix);
}

}  // namespace zeltsim
