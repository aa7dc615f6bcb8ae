// IP addresses and blocks, for the handlers that check an address against
// the block it must belong to (reverse DNS, subnets).
#ifndef ZELTSIM_NETADDR_H_
#define ZELTSIM_NETADDR_H_

#include <array>
#include <optional>
#include <string>

namespace zeltsim {

struct IpAddress {
  bool v4 = true;
  std::array<unsigned char, 16> bytes{};  // v4 uses the first 4
  std::string Canonical() const;          // dotted or RFC 5952 text
};

struct IpBlockRange {
  IpAddress address;
  int prefix = 0;
  bool Contains(const IpAddress& ip) const;
  IpAddress Network() const;  // host bits cleared
  IpAddress Offset(unsigned value) const;  // network address + value (low bytes)
  std::string Canonical() const;  // "network/prefix"
};

std::optional<IpAddress> ParseIp(const std::string& text);
std::optional<IpBlockRange> ParseBlock(const std::string& text);

}  // namespace zeltsim

#endif  // ZELTSIM_NETADDR_H_
