// What the public-cloud files share (cloud.cc: projects, regions and users;
// cloud_network.cc: private networks and their subnets).
#ifndef ZELTSIM_CLOUD_H_
#define ZELTSIM_CLOUD_H_

#include "zelt-sim/lookup.h"
#include "zelt-sim/request.h"
#include "zelt-sim/world.h"

namespace zeltsim {

// The project named by the path's {serviceName}, or the 404.
Found<CloudProject> FindCloudProject(World& world, const SimRequest& req);

}  // namespace zeltsim

#endif  // ZELTSIM_CLOUD_H_
