// API records of the public-cloud types: private networks, their subnets,
// cloud users and regions. Each is declared once by its field table
// (apiclient/record.h); its text form is what log lines and messages show.
#ifndef ZELT_ZELT_CLOUD_RECORDS_H_
#define ZELT_ZELT_CLOUD_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "apiclient/record.h"
#include "base/status.h"

namespace zelt {

// A list of texts that is sent as JSON null when it is empty, as the API
// reads "no list" as "every region". Its text form is "[a b]" either way.
struct StringsOrNull {
  std::vector<std::string> items;
};
nlohmann::ordered_json ToJson(const StringsOrNull& list);
base::Status FromJson(const nlohmann::json& in, StringsOrNull* list);
std::string LiteralOf(const StringsOrNull& list);  // []string(nil), []string{"a"}
std::string TextOf(const StringsOrNull& list);     // [a b]

// The creation body of a private network.
struct CloudNetworkPrivateCreateBody {
  std::string ProjectId;
  int32_t VlanId = 0;
  std::string Name;
  StringsOrNull Regions;

  static constexpr std::string_view kTypeName = "zelt.PublicCloudPrivateNetworkCreateOpts";
  static constexpr std::string_view kTextForm =
      "projectId: {ProjectId}, vlanId:{VlanId}, name: {Name}, regions: {Regions}";
  static constexpr auto Fields() {
    using R = CloudNetworkPrivateCreateBody;
    return std::tuple(apiclient::Field("ProjectId", "serviceName", &R::ProjectId),
                      apiclient::Field("VlanId", "vlanId", &R::VlanId),
                      apiclient::Field("Name", "name", &R::Name),
                      apiclient::Field("Regions", "regions", &R::Regions));
  }
};

// The update body of a private network: its name is all that can change.
// It has no text form of its own; messages show it as "&{name}".
struct CloudNetworkPrivateUpdateBody {
  std::string Name;

  static constexpr std::string_view kTypeName = "zelt.PublicCloudPrivateNetworkUpdateOpts";
  static constexpr auto Fields() {
    using R = CloudNetworkPrivateUpdateBody;
    return std::tuple(apiclient::Field("Name", "name", &R::Name));
  }
};

// The state of a private network in one region.
struct CloudNetworkPrivateRegion {
  std::string Status;
  std::string Region;

  static constexpr std::string_view kTypeName = "zelt.PublicCloudPrivateNetworkRegion";
  static constexpr std::string_view kTextForm = "Status:{Status}, Region: {Region}";
  static constexpr auto Fields() {
    using R = CloudNetworkPrivateRegion;
    return std::tuple(apiclient::Field("Status", "status", &R::Status),
                      apiclient::Field("Region", "region", &R::Region));
  }
};

// A private network as the API answers it.
struct CloudNetworkPrivate {
  std::string Id;
  std::string Status;
  int32_t Vlanid = 0;
  std::string Name;
  std::string Type;
  std::vector<CloudNetworkPrivateRegion> Regions;

  static constexpr std::string_view kTypeName = "zelt.PublicCloudPrivateNetworkResponse";
  static constexpr std::string_view kTextForm =
      "Id: {Id}, Status: {Status}, Name: {Name}, Vlanid: {Vlanid}, Type: {Type}, Regions: {Regions}";
  static constexpr auto Fields() {
    using R = CloudNetworkPrivate;
    return std::tuple(apiclient::Field("Id", "id", &R::Id),
                      apiclient::Field("Status", "status", &R::Status),
                      apiclient::Field("Vlanid", "vlanId", &R::Vlanid),
                      apiclient::Field("Name", "name", &R::Name),
                      apiclient::Field("Type", "type", &R::Type),
                      apiclient::Field("Regions", "regions", &R::Regions));
  }
};

// The creation body of a subnet of a private network.
struct CloudNetworkPrivateSubnetCreateBody {
  std::string ProjectId;
  std::string NetworkId;
  bool Dhcp = false;
  bool NoGateway = false;
  std::string Start;
  std::string End;
  std::string Network;
  std::string Region;

  static constexpr std::string_view kTypeName = "zelt.PublicCloudPrivateNetworksCreateOpts";
  static constexpr std::string_view kTextForm =
      "PCPNSCreateOpts[projectId: {ProjectId}, networkId:{NetworkId}, dhcp: {Dhcp}, "
      "noGateway: {NoGateway}, network: {Network}, start: {Start}, end: {End}, region: {Region}]";
  static constexpr auto Fields() {
    using R = CloudNetworkPrivateSubnetCreateBody;
    return std::tuple(apiclient::Field("ProjectId", "serviceName", &R::ProjectId),
                      apiclient::Field("NetworkId", "networkId", &R::NetworkId),
                      apiclient::Field("Dhcp", "dhcp", &R::Dhcp),
                      apiclient::Field("NoGateway", "noGateway", &R::NoGateway),
                      apiclient::Field("Start", "start", &R::Start),
                      apiclient::Field("End", "end", &R::End),
                      apiclient::Field("Network", "network", &R::Network),
                      apiclient::Field("Region", "region", &R::Region));
  }
};

// The address pool of a subnet in one region.
struct CloudNetworkPrivateSubnetPool {
  std::string Network;
  std::string Region;
  bool Dhcp = false;
  std::string Start;
  std::string End;

  static constexpr std::string_view kTypeName = "zelt.IPPool";
  static constexpr std::string_view kTextForm =
      "IPPool[Network: {Network}, Region: {Region}, Dhcp: {Dhcp}, Start: {Start}, End: {End}]";
  static constexpr auto Fields() {
    using R = CloudNetworkPrivateSubnetPool;
    return std::tuple(apiclient::Field("Network", "network", &R::Network),
                      apiclient::Field("Region", "region", &R::Region),
                      apiclient::Field("Dhcp", "dhcp", &R::Dhcp),
                      apiclient::Field("Start", "start", &R::Start),
                      apiclient::Field("End", "end", &R::End));
  }
};

// A subnet as the API answers it.
struct CloudNetworkPrivateSubnet {
  std::string Id;
  std::string GatewayIp;
  std::string Cidr;
  std::vector<CloudNetworkPrivateSubnetPool> IPPools;

  static constexpr std::string_view kTypeName = "zelt.PublicCloudPrivateNetworksResponse";
  static constexpr std::string_view kTextForm =
      "PCPNSResponse[Id: {Id}, GatewayIp: {GatewayIp}, Cidr: {Cidr}, IPPools: {IPPools}]";
  static constexpr auto Fields() {
    using R = CloudNetworkPrivateSubnet;
    return std::tuple(apiclient::Field("Id", "id", &R::Id),
                      apiclient::Field("GatewayIp", "gatewayIp", &R::GatewayIp),
                      apiclient::Field("Cidr", "cidr", &R::Cidr),
                      apiclient::Field("IPPools", "ipPools", &R::IPPools));
  }
};

// What a network's list of subnets answers. An answer of null lists
// nothing, and is held apart from [] so that it cannot pass for a network
// whose subnet is gone.
using CloudNetworkPrivateSubnets = std::optional<std::vector<CloudNetworkPrivateSubnet>>;

// The creation body of a cloud user.
struct CloudUserCreateBody {
  std::string ProjectId;
  std::string Description;

  static constexpr std::string_view kTypeName = "zelt.PublicCloudUserCreateOpts";
  static constexpr std::string_view kTextForm =
      "UserOpts[projectId: {ProjectId}, description:{Description}]";
  static constexpr auto Fields() {
    using R = CloudUserCreateBody;
    return std::tuple(apiclient::Field("ProjectId", "serviceName", &R::ProjectId),
                      apiclient::Field("Description", "description", &R::Description));
  }
};

// A cloud user as the API answers it. Only the creation answer carries the
// password; it is a secret, so neither literals nor the text form show it.
struct CloudUser {
  int32_t Id = 0;
  std::string Username;
  std::string Status;
  std::string Description;
  std::string Password;
  std::string CreationDate;

  static constexpr std::string_view kTypeName = "zelt.PublicCloudUserResponse";
  static constexpr std::string_view kTextForm =
      "UserResponse[Id: {Id}, Username: {Username}, Status: {Status}, Description: {Description}, "
      "CreationDate: {CreationDate}]";
  static constexpr auto Fields() {
    using R = CloudUser;
    return std::tuple(apiclient::Field("Id", "id", &R::Id),
                      apiclient::Field("Username", "username", &R::Username),
                      apiclient::Field("Status", "status", &R::Status),
                      apiclient::Field("Description", "description", &R::Description),
                      apiclient::Field("Password", "password", &R::Password).Secret(),
                      apiclient::Field("CreationDate", "creationDate", &R::CreationDate));
  }
};

// A cloud user's OpenStack credentials script ("openrc").
struct CloudUserOpenstackRc {
  std::string Content;

  static constexpr std::string_view kTypeName = "zelt.PublicCloudUserOpenstackRC";
  static constexpr auto Fields() {
    using R = CloudUserOpenstackRc;
    return std::tuple(apiclient::Field("Content", "content", &R::Content));
  }
};

// The state of one cloud service in a region.
struct CloudRegionService {
  std::string Status;
  std::string Name;

  static constexpr std::string_view kTypeName = "zelt.PublicCloudServiceStatusResponse";
  static constexpr std::string_view kTextForm = "{Name}: {Status}";
  static constexpr auto Fields() {
    using R = CloudRegionService;
    return std::tuple(apiclient::Field("Status", "status", &R::Status),
                      apiclient::Field("Name", "name", &R::Name));
  }
};

// A region of a cloud project.
struct CloudRegion {
  std::string ContinentCode;
  std::string DatacenterLocation;
  std::string Name;
  std::vector<CloudRegionService> Services;

  static constexpr std::string_view kTypeName = "zelt.PublicCloudRegionResponse";
  static constexpr std::string_view kTextForm = "Region: {Name}, Services: {Services}";
  static constexpr auto Fields() {
    using R = CloudRegion;
    return std::tuple(apiclient::Field("ContinentCode", "continentCode", &R::ContinentCode),
                      apiclient::Field("DatacenterLocation", "datacenterLocation",
                                       &R::DatacenterLocation),
                      apiclient::Field("Name", "name", &R::Name),
                      apiclient::Field("Services", "services", &R::Services));
  }
};

// Every record above and every other shape an answer of the family is decoded
// into, for the records' tests and the fuzz target of answers: a new record
// joins this list. std::vector<std::string>: the names of a project's regions;
// the optional lists: a project's networks and users, as its lists answer.
using CloudRecords = apiclient::RecordList<CloudNetworkPrivateCreateBody,
                                           CloudNetworkPrivateUpdateBody, CloudNetworkPrivateRegion,
                                           CloudNetworkPrivate, CloudNetworkPrivateSubnetCreateBody,
                                           CloudNetworkPrivateSubnetPool, CloudNetworkPrivateSubnet,
                                           CloudNetworkPrivateSubnets, CloudUserCreateBody,
                                           CloudUser, CloudUserOpenstackRc, CloudRegionService,
                                           CloudRegion, std::vector<std::string>,
                                           std::optional<std::vector<CloudNetworkPrivate>>,
                                           std::optional<std::vector<CloudUser>>>;

}  // namespace zelt

#endif  // ZELT_ZELT_CLOUD_RECORDS_H_
