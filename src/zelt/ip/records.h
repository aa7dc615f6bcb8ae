// API records of the reverse DNS type, declared once by their field table
// (apiclient/record.h).
#ifndef ZELT_ZELT_IP_RECORDS_H_
#define ZELT_ZELT_IP_RECORDS_H_

#include <string>
#include <string_view>
#include <tuple>

#include "apiclient/record.h"

namespace zelt {

using apiclient::Field;

// The reverse DNS name of one address of an IP block.
struct IpReverseEntry {
  std::string IpReverse;
  std::string Reverse;

  static constexpr std::string_view kTypeName = "zelt.ZeltIpReverse";
  static constexpr auto Fields() {
    using R = IpReverseEntry;
    return std::tuple(Field("IpReverse", "ipReverse", &R::IpReverse),
                      Field("Reverse", "reverse", &R::Reverse));
  }
};

// Every record above and every other shape an answer of the family is decoded
// into, for the records' tests and the fuzz target of answers: a new record
// joins this list.
using IpRecords = apiclient::RecordList<IpReverseEntry>;

}  // namespace zelt

#endif  // ZELT_ZELT_IP_RECORDS_H_
