resource "zelt_nexal_publiccloud_attachment" "attach" {
  nexal_id   = "pn-demo"
  project_id = "demo-project"
}
