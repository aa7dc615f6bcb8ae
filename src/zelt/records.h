// Every API record of the provider and every other shape its answers are
// decoded into, family by family: the records' tests and the fuzz target of
// API answers walk this list (apiclient::ForEachListed). A family's own list
// sits at the end of its records.h.
#ifndef ZELT_ZELT_RECORDS_H_
#define ZELT_ZELT_RECORDS_H_

#include "apiclient/record.h"
#include "zelt/account/records.h"
#include "zelt/cloud/records.h"
#include "zelt/current_credential.h"
#include "zelt/dns/records.h"
#include "zelt/ip/records.h"
#include "zelt/iploadbalancing/records.h"
#include "zelt/nexal/records.h"

namespace zelt {

using ProviderRecords = apiclient::JoinedRecordLists<CredentialRecords, DnsRecords, IpRecords,
                                                     IpLoadbalancingRecords, CloudRecords,
                                                     NexalRecords, AccountRecords>;

}  // namespace zelt

#endif  // ZELT_ZELT_RECORDS_H_
