// The plugin's entry into the host: answers the host's handshake and serves
// the provider protocol until the host shuts us down or goes away.
//
//   int main(int argc, char** argv) {
//     return framework::Serve(zelt::Provider, {"terraform-provider-zelt", "0.1.0", "zelt/zelt"}, argc, argv);
//   }
//
// Started by hand (without the host's magic cookie) it explains itself on
// standard error and returns 1. Its command line:
//   -version  prints "NAME VERSION" and returns 0;
//   -debug    serves without a host starting it, for a developer who attaches
//             a debugger: prints the TF_REATTACH_PROVIDERS value that lets
//             Terraform or OpenTofu use this process, serves any number of
//             host runs, and ends on an interrupt or termination signal.
#ifndef ZELT_FRAMEWORK_SERVER_SERVE_H_
#define ZELT_FRAMEWORK_SERVER_SERVE_H_

#include <functional>
#include <string>

#include "framework/resource.h"

namespace framework {

// What the command line tells about the plugin.
struct PluginIdentity {
  std::string name;     // the executable's name, "terraform-provider-zelt"
  std::string version;  // "0.1.0"
  std::string source;   // the provider's source address without a host, "zelt/zelt"
};

// `provider` is called once, when serving starts. Returns the process's exit
// status.
int Serve(std::function<ProviderDefinition()> provider, const PluginIdentity& identity, int argc, char** argv);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_SERVER_SERVE_H_
