resource "zelt_cloud_network_private" "backend" {
  project_id = "demo-project"
  name       = "backend"
  vlan_id    = 42
  regions    = ["GRA1"]
}

resource "zelt_cloud_network_private_subnet" "backend" {
  project_id = zelt_cloud_network_private.backend.project_id
  network_id = zelt_cloud_network_private.backend.id
  region     = "GRA1"
  network    = "10.0.0.0/24"
  start      = "10.0.0.10"
  end        = "10.0.0.200"
  dhcp       = true
}
