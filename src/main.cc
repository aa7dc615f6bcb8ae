// The plugin executable the host launches.
#include "framework/server/serve.h"
#include "zelt/provider.h"

int main() { return framework::Serve(zelt::Provider); }
