resource "zelt_publiccloud_private_network" "backend" {
  project_id = "demo-project"
  name       = "backend"
  vlan_id    = 42
  regions    = ["GRA1"]
}
