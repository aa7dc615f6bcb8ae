data "zelt_cloud_region" "gra" {
  project_id = "demo-project"
  name       = "GRA1"
}
