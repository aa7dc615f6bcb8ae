// IP blocks: the reverse DNS names of the addresses of the account's
// blocks. The block ({ip}) travels as one escaped path segment
// ("192.0.2.0%2F24"); an unescaped "/" finds no route.
#include "zelt-sim/api_routes.h"
#include "zelt-sim/json_body.h"
#include "zelt-sim/lookup.h"
#include "zelt-sim/netaddr.h"

namespace zeltsim {
namespace {

// Declared here so that the table can name them.
ApiHandler GetIpBlocks, GetIpReverses, PostIpReverse, GetIpReverse, DeleteIpReverse;

constexpr ApiRoute kRoutes[] = {
    {"GET", "/ip", GetIpBlocks},
    {"GET", "/ip/{ip}/reverse", GetIpReverses},
    // Creating and changing are the same call: the entry for the address
    // is written whether or not it existed.
    {"POST", "/ip/{ip}/reverse", PostIpReverse},
    {"GET", "/ip/{ip}/reverse/{ipReverse}", GetIpReverse},
    {"DELETE", "/ip/{ip}/reverse/{ipReverse}", DeleteIpReverse},
};

// The account's block named in the path, or the block that holds it: a
// single address of a block may be addressed as its own /32 or /128.
Found<IpBlock> FindBlock(World& world, const SimRequest& req) {
  const std::string& wanted = req.Param("ip");
  auto it = world.ip_blocks.find(wanted);
  if (it != world.ip_blocks.end()) return it->second;
  if (auto range = ParseBlock(wanted)) {
    for (auto& [text, block] : world.ip_blocks) {
      auto owned = ParseBlock(text);
      if (owned && owned->Contains(range->address) && range->prefix >= owned->prefix) {
        return block;
      }
    }
  }
  return ErrorReply(404, "This service does not exist: " + wanted);
}

SimResponse GetIpBlocks(World& world, SimRequest&) { return JsonReply(Keys(world.ip_blocks)); }

SimResponse GetIpReverses(World& world, SimRequest& req) {
  Found<IpBlock> block = FindBlock(world, req);
  if (!block.ok()) return block.refusal();
  return JsonReply(Keys(block->reverses));
}

SimResponse PostIpReverse(World& world, SimRequest& req) {
  Found<IpBlock> block = FindBlock(world, req);
  if (!block.ok()) return block.refusal();
  BodyReader in(req.body);
  auto ip_text = in.String("ipReverse", true);
  auto reverse = in.String("reverse", true);
  if (!in.ok()) return in.error();
  auto ip = ParseIp(*ip_text);
  auto range = ParseBlock(req.Param("ip"));
  if (!ip) return ErrorReply(400, "Invalid parameter ipReverse: not an IP address");
  if (!range || !range->Contains(*ip)) {
    return ErrorReply(400, "The IP " + *ip_text + " is not part of " + req.Param("ip"));
  }
  if (reverse->empty()) return ErrorReply(400, "Invalid parameter reverse: empty");
  Json entry = {{"ipReverse", ip->Canonical()}, {"reverse", *reverse}};
  block->reverses[ip->Canonical()] = entry;
  return JsonReply(entry);
}

SimResponse GetIpReverse(World& world, SimRequest& req) {
  Found<IpBlock> block = FindBlock(world, req);
  if (!block.ok()) return block.refusal();
  auto ip = ParseIp(req.Param("ipReverse"));
  auto it = ip ? block->reverses.find(ip->Canonical()) : block->reverses.end();
  if (it == block->reverses.end()) return NotFound("reverse " + req.Param("ipReverse"));
  return JsonReply(it->second);
}

SimResponse DeleteIpReverse(World& world, SimRequest& req) {
  Found<IpBlock> block = FindBlock(world, req);
  if (!block.ok()) return block.refusal();
  auto ip = ParseIp(req.Param("ipReverse"));
  if (!ip || block->reverses.erase(ip->Canonical()) == 0) {
    return NotFound("reverse " + req.Param("ipReverse"));
  }
  return JsonReply(nullptr);
}

}  // namespace

std::span<const ApiRoute> IpRoutes() { return kRoutes; }

}  // namespace zeltsim
