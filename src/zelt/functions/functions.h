// The provider's functions, called as provider::zelt::NAME(...) in any
// expression. Each is pure: it sees only its arguments, never the API.
#ifndef ZELT_ZELT_FUNCTIONS_FUNCTIONS_H_
#define ZELT_ZELT_FUNCTIONS_FUNCTIONS_H_

#include <map>
#include <string>

#include "framework/function.h"

namespace zelt {

// record_fqdn(subdomain, zone): the name a record of the zone answers to.
framework::Function RecordFqdnFunction();
// reverse_name(ip): the name of the address's PTR record.
framework::Function ReverseNameFunction();
// cidr_contains(block, ip): whether the block holds the address.
framework::Function CidrContainsFunction();
// txt_chunks(text): a TXT value as the quoted strings of at most 255 bytes
// that DNS needs.
framework::Function TxtChunksFunction();

// All of them, by name.
std::map<std::string, framework::Function> Functions();

}  // namespace zelt

#endif  // ZELT_ZELT_FUNCTIONS_FUNCTIONS_H_
