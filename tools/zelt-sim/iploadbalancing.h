// What the load-balancer files share (iploadbalancing.cc: services, pending
// changes, refresh and tasks; iploadbalancing_tcp.cc: TCP farms, servers and
// frontends; iploadbalancing_http.cc: HTTP routes and rules).
#ifndef ZELTSIM_IPLOADBALANCING_H_
#define ZELTSIM_IPLOADBALANCING_H_

#include <string>

#include "zelt-sim/lookup.h"
#include "zelt-sim/request.h"
#include "zelt-sim/world.h"

namespace zeltsim {

// The service named by the path's {serviceName}, or the 404.
Found<LbService> FindLbService(World& world, const SimRequest& req);

// Every change of a service's configuration is a pending change of its
// zone until a refresh task applies it.
void NoteChange(LbService& service, const std::string& zone);

}  // namespace zeltsim

#endif  // ZELTSIM_IPLOADBALANCING_H_
