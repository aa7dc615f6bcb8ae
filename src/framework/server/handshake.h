// The start-up conventions of the host's plugin system: the magic cookie
// that tells a real launch from a manual one, the protocol negotiation, the
// socket the host connects to, and the handshake line announcing it.
#ifndef ZELT_FRAMEWORK_SERVER_HANDSHAKE_H_
#define ZELT_FRAMEWORK_SERVER_HANDSHAKE_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

namespace framework {

inline constexpr char kMagicCookieKey[] = "TF_PLUGIN_MAGIC_COOKIE";
inline constexpr char kMagicCookieValue[] = "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";
inline constexpr char kNotAPluginMessage[] =
    "This binary is a plugin. These are not meant to be executed directly.\n"
    "Please execute the program that consumes these plugins, which will\n"
    "load any plugins automatically\n";

// The version of the provider protocol we speak, and of the plugin system's
// own handshake.
inline constexpr int kProtocolVersion = 5;
inline constexpr int kCoreProtocolVersion = 1;

// Chooses our protocol from the host's offer, a comma-separated list such as
// "5,6". Hosts that send no list expect the plugin's own version.
base::Result<int> NegotiateProtocolVersion(std::string_view offered);

// "1|5|unix|/path/plugin.sock|grpc|CERT\n"; CERT is empty without TLS.
std::string HandshakeLine(int protocol_version, std::string_view socket_path, std::string_view cert_base64);

// The registries each host reads a short source address ("zelt/zelt")
// against.
inline constexpr char kTerraformRegistry[] = "registry.terraform.io";
inline constexpr char kOpenTofuRegistry[] = "registry.opentofu.org";

// The value of TF_REATTACH_PROVIDERS that makes a host use the plugin
// serving on `socket_path` (this process) as `address`, a full provider
// address, instead of starting one:
// {"registry.terraform.io/zelt/zelt":{"Protocol":"grpc","ProtocolVersion":5,
//  "Pid":1234,"Test":true,"Addr":{"Network":"unix","String":"/tmp/plugin-x/plugin.sock"}}}
// "Test" tells the host that the plugin ends on its own, so the host neither
// stops nor kills it when it is done.
std::string ReattachValue(std::string_view address, std::string_view socket_path);

// A fresh directory only this user can enter, holding the socket; both are
// removed when the object goes away.
class SocketDirectory {
 public:
  // Under `parent`, or the system's temporary directory when it is empty.
  static base::Result<std::unique_ptr<SocketDirectory>> Create(const std::string& parent);
  ~SocketDirectory();
  SocketDirectory(const SocketDirectory&) = delete;
  SocketDirectory& operator=(const SocketDirectory&) = delete;

  const std::string& path() const { return path_; }
  const std::string& socket_path() const { return socket_path_; }

 private:
  explicit SocketDirectory(std::string path);
  std::string path_;
  std::string socket_path_;
};

}  // namespace framework

#endif  // ZELT_FRAMEWORK_SERVER_HANDSHAKE_H_
