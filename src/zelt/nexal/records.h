// API records of the Nexal private rack network: the attach body, the
// asynchronous task that attach and detach answer, and an attachment as
// "/nexal/{service}/cloudProject/{project}" shows it.
#ifndef ZELT_ZELT_NEXAL_RECORDS_H_
#define ZELT_ZELT_NEXAL_RECORDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "apiclient/record.h"
#include "zelt/time_text.h"

namespace zelt {

// The body of an attach call. Its text form in messages is Go's "{abc}".
struct NexalCloudProjectAttachBody {
  std::string Project;

  static constexpr std::string_view kTypeName = "zelt.NexalAttachOpts";
  static constexpr auto Fields() {
    using R = NexalCloudProjectAttachBody;
    return std::tuple(apiclient::Field("Project", "project", &R::Project));
  }
};

// A task of a Nexal service. Only Id and Status are used; the dates are
// decoded leniently so that an odd date never fails a wait.
struct NexalTask {
  int32_t Id = 0;
  std::string Function;
  std::string TargetDomain;
  std::string Status;
  std::string ServiceName;
  int32_t OrderId = 0;
  LenientTime LastUpdate;
  LenientTime TodoDate;

  static constexpr std::string_view kTypeName = "zelt.NexalAttachTaskResponse";
  static constexpr auto Fields() {
    using R = NexalTask;
    return std::tuple(apiclient::Field("Id", "id", &R::Id),
                      apiclient::Field("Function", "function", &R::Function),
                      apiclient::Field("TargetDomain", "targetDomain", &R::TargetDomain),
                      apiclient::Field("Status", "status", &R::Status),
                      apiclient::Field("ServiceName", "serviceName", &R::ServiceName),
                      apiclient::Field("OrderId", "orderId", &R::OrderId),
                      apiclient::Field("LastUpdate", "lastUpdate", &R::LastUpdate),
                      // The API spells this key with a capital T.
                      apiclient::Field("TodoDate", "TodoDate", &R::TodoDate));
  }
};

// An existing attachment of a cloud project to a Nexal service.
struct NexalCloudProject {
  std::string Nexal;
  std::string Project;

  static constexpr std::string_view kTypeName = "zelt.attachResponse";
  static constexpr auto Fields() {
    using R = NexalCloudProject;
    return std::tuple(apiclient::Field("Nexal", "nexal", &R::Nexal),
                      apiclient::Field("Project", "project", &R::Project));
  }
};

// Every record above and every other shape an answer of the family is decoded
// into, for the records' tests and the fuzz target of answers: a new record
// joins this list.
using NexalRecords = apiclient::RecordList<NexalCloudProjectAttachBody, NexalTask,
                                           NexalCloudProject>;

}  // namespace zelt

#endif  // ZELT_ZELT_NEXAL_RECORDS_H_
