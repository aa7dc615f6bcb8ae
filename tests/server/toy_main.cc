// terraform-provider-zelttest: the toy provider served like the real one.
#include "framework/server/serve.h"
#include "toy_provider.h"

int main(int argc, char** argv) {
  return framework::Serve(zelttest::Provider, {"terraform-provider-zelttest", "0.0.1", "zelt/zelttest"}, argc, argv);
}
