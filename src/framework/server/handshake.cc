/*
 * Settles the protocol version with the host, builds the texts that tell a host where the plugin
 * listens, and owns the directory for the socket. SocketDirectory provides a socket path of the
 * kind HandshakeLine and ReattachValue take; it must stay alive while the socket is in use,
 * because its destructor removes both.
 */
#include "framework/server/handshake.h"

#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

namespace framework {

base::Result<int> NegotiateProtocolVersion(std::string_view offered) {
  if (offered.find_first_not_of(" ") == std::string_view::npos) return kProtocolVersion;
  size_t start = 0;
  // The bound includes size(), so the empty item after a trailing comma is looked at too: "4,"
  // yields "4" and "", and neither matches.
  while (start <= offered.size()) {
    size_t end = offered.find(',', start);
    if (end == std::string_view::npos) end = offered.size();
    std::string_view item = offered.substr(start, end - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // Compared as text once trimmed: "4, 5" matches at its second item, "05" would not.
    if (item == std::to_string(kProtocolVersion)) return kProtocolVersion;
    start = end + 1;
  }
  return base::Status::Error("this plugin speaks protocol version " + std::to_string(kProtocolVersion) +
                             ", but the host offers only " + std::string(offered));
}

std::string HandshakeLine(int protocol_version, std::string_view socket_path, std::string_view cert_base64) {
  return std::to_string(kCoreProtocolVersion) + "|" + std::to_string(protocol_version) + "|unix|" +
         std::string(socket_path) + "|grpc|" + std::string(cert_base64) + "\n";
}

std::string ReattachValue(std::string_view address, std::string_view socket_path) {
  // ordered_json keeps the keys in the order they are added; plain json would sort them.
  nlohmann::ordered_json addr;
  addr["Network"] = "unix";
  addr["String"] = socket_path;
  nlohmann::ordered_json config;
  config["Protocol"] = "grpc";
  config["ProtocolVersion"] = kProtocolVersion;
  config["Pid"] = static_cast<int>(::getpid());
  config["Test"] = true;
  config["Addr"] = std::move(addr);
  nlohmann::ordered_json value;
  value[std::string(address)] = std::move(config);
  return value.dump();
}

// path_ is declared before socket_path_, so it is already set when the second initializer reads
// it; the parameter has been moved from by then.
SocketDirectory::SocketDirectory(std::string path)
    : path_(std::move(path)), socket_path_(path_ + "/plugin.sock") {}

// The socket goes first because rmdir removes only an empty directory.
SocketDirectory::~SocketDirectory() {
  ::unlink(socket_path_.c_str());
  ::rmdir(path_.c_str());
}

base::Result<std::unique_ptr<SocketDirectory>> SocketDirectory::Create(const std::string& parent) {
  std::string base = parent;
  if (base.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    base = tmp && *tmp ? tmp : "/tmp";
  }
  // mkdtemp replaces the six X's in place, so the length is already final: "/tmp/plugin-XXXXXX" is
  // 18 characters, 30 with "/plugin.sock".
  std::string pattern = base + "/plugin-XXXXXX";
  // sun_path must hold the socket's whole path and its terminator.
  if (pattern.size() + std::strlen("/plugin.sock") >= sizeof(sockaddr_un{}.sun_path)) {
    return base::Status::Error("socket directory path is too long: " + base);
  }
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {  // mode 0700
    return base::Status::Error("creating a socket directory under " + base + ": " + std::strerror(errno));
  }
  return std::unique_ptr<SocketDirectory>(new SocketDirectory(buffer.data()));
}

}  // namespace framework
