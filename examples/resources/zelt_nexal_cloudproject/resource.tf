resource "zelt_nexal_cloudproject" "attach" {
  nexal_id   = "pn-demo"
  project_id = "demo-project"
}
