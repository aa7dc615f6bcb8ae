// terraform-provider-zelttest: the toy provider served like the real one.
#include "framework/server/serve.h"
#include "toy_provider.h"

int main() { return framework::Serve(zelttest::Provider); }
