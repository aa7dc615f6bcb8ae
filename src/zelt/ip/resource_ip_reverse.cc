// zelt_ip_reverse: the reverse DNS name of one address of an IP block. The
// block and the address name the entry (the id is made of them), so a new
// one of either is a new entry; only the name itself changes in place.
#include <string>

#include "apiclient/error.h"
#include "apiclient/zelt.h"
#include "base/text.h"
#include "framework/log.h"
#include "framework/resource.h"
#include "zelt/call_outcome.h"
#include "zelt/config.h"
#include "zelt/helpers.h"
#include "zelt/ip_address.h"
#include "zelt/path.h"
#include "zelt/import_id.h"
#include "zelt/ip/records.h"

namespace zelt {
namespace {

using framework::Attribute;
using framework::ResourceData;

// The block goes into paths as one segment, its "/" written "%2F"
// (192.0.2.7%2F32); the API expects it so and it is signed as sent.
constexpr std::string_view kReversesPath = "/ip/%s/reverse";
constexpr std::string_view kReversePath = "/ip/%s/reverse/%s";

// The address a block of a single address stands for, in canonical form;
// any other block needs `ipreverse`.
base::Result<std::string> SingleAddressOf(std::string_view ip) {
  std::optional<IpBlock> block = ParseIpBlock(ip);
  if (!block) return ValidateIpBlock(ip);
  const bool ipv4 = block->address.dotted_ipv4;
  if (ipv4 && block->prefix_length != 32) {
    return base::Status::Error(base::Format("ipreverse must be set if ip (%s) is not a /32", {ip}));
  }
  if (!ipv4 && block->prefix_length != 128) {
    return base::Status::Error(base::Format("ipreverse must be set if ip (%s) is not a /128", {ip}));
  }
  return CanonicalText(block->address);
}

// Whether the first prefix bits of the address are those of the block (an
// IPv4 block's bits follow the 96 of its IPv4-mapped form).
bool InBlock(const IpAddress& address, const IpBlock& block) {
  const int bits = block.prefix_length + (block.address.dotted_ipv4 ? 96 : 0);
  for (int i = 0; i < bits; ++i) {
    const int mask = 0x80 >> (i % 8);
    if ((address.bytes[i / 8] & mask) != (block.address.bytes[i / 8] & mask)) return false;
  }
  return true;
}

// The address the user gave for an entry of `ip`: the API refuses one
// outside the block. (One left out is no fault here: after create it keeps
// the address create chose.)
base::Status CheckAddressOfBlock(const ResourceData& config) {
  const std::string ip = config.GetString("ip");
  const std::optional<IpBlock> block = ParseIpBlock(ip);
  auto [given, present] = config.GetOk("ipreverse");
  if (!block || !present) return {};  // a bad block: the validator of "ip" says so
  const std::optional<IpAddress> address = ParseIpAddress(given.as_string());
  if (address && !InBlock(*address, *block)) {
    return base::Status::Error(
        base::Format("ipreverse %s is not an address of the block %s (ip)", {given.as_string(), ip}));
  }
  return {};
}

// The import id "BLOCK_ADDRESS", the type's own id: an IP block, "_" and an
// address of that block. The read fills in the reverse name.
base::Status ImportBlockAddress(ResourceData& data, const std::any&) {
  const std::string given = data.Id();
  auto refuse = [&given](std::string_view why) {
    return base::Status::Error(base::Format(
        "Import Id %q is not BLOCK_ADDRESS formatted (e.g. 192.0.2.0/24_192.0.2.7): %s", {given, why}));
  };
  const size_t underscore = given.find('_');
  if (underscore == std::string::npos || given.find('_', underscore + 1) != std::string::npos) {
    return refuse("it must hold exactly one \"_\"");
  }
  const std::string ip = given.substr(0, underscore);
  const std::string address_text = given.substr(underscore + 1);
  const std::optional<IpBlock> block = ParseIpBlock(ip);
  if (!block) return refuse(base::Format("BLOCK %q is not an IP block in CIDR notation", {ip}));
  const std::optional<IpAddress> address = ParseIpAddress(address_text);
  if (!address) return refuse(base::Format("ADDRESS %q is not an IP address", {address_text}));
  if (!InBlock(*address, *block)) {
    return refuse(base::Format("ADDRESS %s is not in BLOCK %s", {address_text, ip}));
  }
  data.SetString("ip", ip);
  data.SetString("ipreverse", address_text);
  return {};
}

// A reverse name is a host name; the API has no use for an empty one.
base::Status NotEmpty(std::string_view reverse) {
  if (!reverse.empty()) return {};
  return base::Status::Error("reverse must not be empty");
}

base::Status ReadIpReverse(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string path =
      ApiPath(kReversePath, {data.GetString("ip"), data.GetString("ipreverse")});
  IpReverseEntry reverse;
  base::Status got = (*client)->Get(path, &reverse);
  // Only a 404 means the entry is gone; an outage or a refused credential
  // must not make the host forget an entry that still exists.
  if (!got.ok()) return CheckDeleted(data, got, path,
                                      base::Format("IP Reverse %s", {data.Id()}));

  // The answer must be the entry asked for. The address as written stays
  // when the API spells it otherwise (2001:db8::1 for 2001:DB8::1): a
  // spelling is no new address.
  const std::string asked = data.GetString("ipreverse");
  base::Status same = CheckAnswerId(
      asked, SameIpAddress(reverse.IpReverse, asked) ? asked : reverse.IpReverse, "address", path);
  if (!same.ok()) return same;
  data.SetString("reverse", reverse.Reverse);
  return {};
}

base::Status CreateIpReverse(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string ip = data.GetString("ip");
  IpReverseEntry sent;
  sent.Reverse = data.GetString("reverse");
  if (auto [given, present] = data.GetOk("ipreverse"); present) {
    sent.IpReverse = given.as_string();
  } else {
    base::Result<std::string> derived = SingleAddressOf(ip);
    if (!derived.ok()) return derived.status();
    sent.IpReverse = *derived;
    data.SetString("ipreverse", sent.IpReverse);
  }
  framework::Log(base::Format("[DEBUG] ZELT IP Reverse create configuration: %s",
                              {apiclient::record::Literal(sent)}));

  auto failed = [](const base::Status& error) {
    return base::Status::Error(base::Format("Failed to create ZELT IP Reverse: %s", {error.message()}));
  };
  IpReverseEntry created;
  const std::string path = ApiPath(kReversesPath, {ip});
  ChangeOutcome posted = SendChange(**client, "POST", path, &sent, &created);
  if (!posted.status.ok() && !posted.outcome_unknown) return failed(posted.status);
  if (!posted.status.ok()) {
    // The entry is named by its address, so a read tells whether the API
    // took it: found, it is adopted; not found, nothing was made.
    framework::Log(base::Format(
        "[WARN] ZELT IP Reverse creation got no usable answer (%s): reading the entry",
        {posted.status.message()}));
    base::Status got = (*client)->Get(ApiPath(kReversePath, {ip, sent.IpReverse}), &created);
    if (apiclient::HasAPICode(got, 404)) return failed(posted.status);
    if (!got.ok()) {
      return MaybeCreatedError(failed(posted.status), "reverse", path,
                               base::Format("address %q", {sent.IpReverse}));
    }
  }
  // The entry is the one the request named: an answer without its address
  // (or with another) must not give the id "<block>_".
  if (!SameIpAddress(created.IpReverse, sent.IpReverse)) {
    if (!created.IpReverse.empty()) {
      framework::Log(base::Format("[WARN] ZELT IP Reverse creation for %s was answered for %s: keeping %s",
                                  {sent.IpReverse, created.IpReverse, sent.IpReverse}));
    }
    created.IpReverse = sent.IpReverse;
  }
  data.SetId(base::Format("%s_%s", {ip, created.IpReverse}));
  return ReadIpReverse(data, meta);
}

base::Status UpdateIpReverse(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  // Creating and changing an entry are the same call.
  IpReverseEntry sent;
  if (auto [value, present] = data.GetOk("ipreverse"); present) sent.IpReverse = value.as_string();
  if (auto [value, present] = data.GetOk("reverse"); present) sent.Reverse = value.as_string();
  framework::Log(base::Format("[DEBUG] ZELT IP Reverse update configuration: %s",
                              {apiclient::record::Literal(sent)}));
  base::Status posted =
      (*client)->Post(ApiPath(kReversesPath, {data.GetString("ip")}), &sent, nullptr);
  if (!posted.ok()) {
    return base::Status::Error(
        base::Format("Failed to update ZELT IP Reverse: %s", {posted.message()}));
  }
  // Taken, even if the read-back below fails.
  data.MarkApplied({"reverse"});
  return ReadIpReverse(data, meta);
}

base::Status DeleteIpReverse(ResourceData& data, const std::any& meta) {
  base::Result<apiclient::Client*> client = ClientOf(meta);
  if (!client.ok()) return client.status();

  const std::string address = data.GetString("ipreverse");
  framework::Log(base::Format("[INFO] Deleting ZELT IP Reverse: %s->%s",
                              {data.GetString("reverse"), address}));
  base::Status deleted =
      (*client)->Delete(ApiPath(kReversePath, {data.GetString("ip"), address}), nullptr);
  // A 404: the entry is gone already, as asked.
  if (!deleted.ok() && !apiclient::HasAPICode(deleted, 404)) {
    return base::Status::Error(
        base::Format("Error deleting ZELT IP Reverse: %s", {deleted.message()}));
  }
  return {};
}

}  // namespace

framework::ResourceType ResourceIpReverse() {
  framework::ResourceType type;
  type.description = "Manages the reverse DNS name of one IP address of an IP block of the account.";
  type.schema = {
      {"ip", Attribute::String()
                 .Required()
                 .ForceNew()
                 .Validate(ValidateWith(ValidateIpBlock))
                 .Description("The IP block that holds the address, in CIDR notation (a single "
                              "address as a /32 or /128 block).")},
      {"ipreverse", Attribute::String()
                        .Optional()
                        .Computed()
                        .ForceNew()
                        .Validate(ValidateWith(ValidateIp))
                        .Description("The address whose reverse name is managed. Left out, it is "
                                     "the address of `ip`, which must then be a /32 or /128 "
                                     "block.")},
      {"reverse", Attribute::String().Required().Validate(ValidateWith(NotEmpty)).Description(
                      "The reverse DNS name of the address, e.g. `www.example.com.`.")},
  };
  type.create = CreateIpReverse;
  type.read = ReadIpReverse;
  type.update = UpdateIpReverse;
  type.delete_ = DeleteIpReverse;
  type.import = SplittingImporter{ImportBlockAddress, [](const framework::Value& state) {
    return StateText(state, "ip") + "_" + StateText(state, "ipreverse");
  }};
  type.config_checks = {{{"ip", "ipreverse"}, "ipreverse", CheckAddressOfBlock}};
  // The block and the address name a reverse; its id "BLOCK_ADDRESS" is
  // made from them and checked as an import id is.
  type.identity = framework::Identity::Of({"ip", "ipreverse"});
  type.identity.set_id = [](ResourceData& data, const std::any& meta) {
    data.SetId(data.GetString("ip") + "_" + data.GetString("ipreverse"));
    return ImportBlockAddress(data, meta);
  };
  return type;
}

}  // namespace zelt
