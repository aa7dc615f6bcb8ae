resource "zelt_cloud_network_private" "backend" {
  project_id = "demo-project"
  name       = "backend"
  vlan_id    = 42
  regions    = ["GRA1"]
}
