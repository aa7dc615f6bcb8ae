// The plugin executable the host launches.
#include "framework/server/serve.h"
#include "zelt/provider.h"

int main(int argc, char** argv) {
  // ZELT_PROVIDER_VERSION comes from the VERSION file, through the build.
  return framework::Serve(zelt::Provider, {"terraform-provider-zelt", ZELT_PROVIDER_VERSION, "zelt/zelt"}, argc, argv);
}
