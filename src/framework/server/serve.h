// The plugin's entry into the host: answers the host's handshake and serves
// the provider protocol until the host shuts us down or goes away.
//
//   int main() { return framework::Serve(zelt::Provider); }
//
// Started by hand (without the host's magic cookie) it explains itself on
// standard error and returns 1.
#ifndef ZELT_FRAMEWORK_SERVER_SERVE_H_
#define ZELT_FRAMEWORK_SERVER_SERVE_H_

#include <functional>

#include "framework/resource.h"

namespace framework {

// `provider` is called once, when the host starts us. Returns the process's
// exit status.
int Serve(std::function<ProviderDefinition()> provider);

}  // namespace framework

#endif  // ZELT_FRAMEWORK_SERVER_SERVE_H_
