/*
 * Builds the table of functions under their call names, making each definition afresh per call.
 */
#include "zelt/functions/functions.h"

namespace zelt {

std::map<std::string, framework::Function> Functions() {
  return {
      {"cidr_contains", CidrContainsFunction()},
      {"record_fqdn", RecordFqdnFunction()},
      {"reverse_name", ReverseNameFunction()},
      {"txt_chunks", TxtChunksFunction()},
  };
}

}  // namespace zelt
