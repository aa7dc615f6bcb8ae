// A small provider for testing the framework against a host: things kept as
// JSON files in a directory, so that every process the host starts sees the
// same objects and a test can make one vanish by deleting its file.
//
// Settings: store_dir (required, or ZELTTEST_STORE_DIR) and token (a token
// "refuse" fails configuration). Resource zelttest_thing (and its deprecated
// alias zelttest_old_thing, which moves to it): name forces replacement, size
// and tags update in place, fail = "create" or "update" makes that step fail
// after it stored the object; its identity is its id and, optionally for
// import, its serial. Data source zelttest_lookup reads a thing by name; the
// name "barrier:N" instead waits until N such reads run at once (10 s at
// most). List zelttest_thing lists the stored things, optionally those whose
// name starts with name_prefix ("fail" makes the listing fail after its first
// result). Functions: repeat(text, count), join(parts, separator) and
// quote(text), which takes null.
#ifndef ZELT_TESTS_SERVER_TOY_PROVIDER_H_
#define ZELT_TESTS_SERVER_TOY_PROVIDER_H_

#include "framework/resource.h"

namespace zelttest {

framework::ProviderDefinition Provider();

}  // namespace zelttest

#endif  // ZELT_TESTS_SERVER_TOY_PROVIDER_H_
