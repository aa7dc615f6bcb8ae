# Public cloud: a private network in one region of the project, with a DHCP subnet.

# The API takes about ten seconds to build the network, and as long to remove
# it; apply and destroy wait for it.

# The network exists in this region only; left out, `regions` would be every
# region of the project.
resource "zelt_cloud_network_private" "backend" {
  project_id = var.project_id
  name       = "quickstart-backend"
  regions    = [var.region]
}

resource "zelt_cloud_network_private_subnet" "backend" {
  project_id = var.project_id
  network_id = zelt_cloud_network_private.backend.id
  region     = var.region
  network    = "10.0.0.0/24"
  start      = "10.0.0.10"
  end        = "10.0.0.200"
  dhcp       = true
}
