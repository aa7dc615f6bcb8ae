// "/ip/{block}/reverse...": reverse DNS names of the addresses of the
// account's IP blocks. The block travels as one escaped path segment
// ("192.0.2.0%2F24"); an unescaped "/" finds no route.
#include "zelt-sim/api_routes.h"
#include "zelt-sim/json_body.h"
#include "zelt-sim/lookup.h"
#include "zelt-sim/netaddr.h"

namespace zeltsim {
namespace {

// The account's block named in the path, or the block that holds it: a
// single address of a block may be addressed as its own /32 or /128.
IpBlock* FindBlock(World& world, const SimRequest& req, SimResponse* refusal) {
  const std::string& wanted = req.params.at("block");
  auto it = world.ip_blocks.find(wanted);
  if (it != world.ip_blocks.end()) return &it->second;
  if (auto range = ParseBlock(wanted)) {
    for (auto& [text, block] : world.ip_blocks) {
      auto owned = ParseBlock(text);
      if (owned && owned->Contains(range->address) && range->prefix >= owned->prefix) {
        return &block;
      }
    }
  }
  *refusal = ErrorReply(404, "This service does not exist: " + wanted);
  return nullptr;
}

}  // namespace

void RegisterIpReverseRoutes(Router& router, World& world) {
  router.Add("GET", "/ip", [&world](SimRequest&) { return JsonReply(Keys(world.ip_blocks)); });

  router.Add("GET", "/ip/{block}/reverse", [&world](SimRequest& req) {
    SimResponse refusal;
    IpBlock* block = FindBlock(world, req, &refusal);
    if (block == nullptr) return refusal;
    return JsonReply(Keys(block->reverses));
  });

  // Creating and changing are the same call: the entry for the address is
  // written whether or not it existed.
  router.Add("POST", "/ip/{block}/reverse", [&world](SimRequest& req) {
    SimResponse refusal;
    IpBlock* block = FindBlock(world, req, &refusal);
    if (block == nullptr) return refusal;
    BodyReader in(req.body);
    auto ip_text = in.String("ipReverse", true);
    auto reverse = in.String("reverse", true);
    if (!in.ok()) return in.error();
    auto ip = ParseIp(*ip_text);
    auto range = ParseBlock(req.Param("block"));
    if (!ip) return ErrorReply(400, "Invalid parameter ipReverse: not an IP address");
    if (!range || !range->Contains(*ip)) {
      return ErrorReply(400, "The IP " + *ip_text + " is not part of " + req.Param("block"));
    }
    if (reverse->empty()) return ErrorReply(400, "Invalid parameter reverse: empty");
    Json entry = {{"ipReverse", ip->Canonical()}, {"reverse", *reverse}};
    block->reverses[ip->Canonical()] = entry;
    return JsonReply(entry);
  });

  router.Add("GET", "/ip/{block}/reverse/{ip}", [&world](SimRequest& req) {
    SimResponse refusal;
    IpBlock* block = FindBlock(world, req, &refusal);
    if (block == nullptr) return refusal;
    auto ip = ParseIp(req.Param("ip"));
    auto it = ip ? block->reverses.find(ip->Canonical()) : block->reverses.end();
    if (it == block->reverses.end()) return NotFound("reverse " + req.Param("ip"));
    return JsonReply(it->second);
  });

  router.Add("DELETE", "/ip/{block}/reverse/{ip}", [&world](SimRequest& req) {
    SimResponse refusal;
    IpBlock* block = FindBlock(world, req, &refusal);
    if (block == nullptr) return refusal;
    auto ip = ParseIp(req.Param("ip"));
    if (!ip || block->reverses.erase(ip->Canonical()) == 0) {
      return NotFound("reverse " + req.Param("ip"));
    }
    return JsonReply(nullptr);
  });
}

}  // namespace zeltsim
