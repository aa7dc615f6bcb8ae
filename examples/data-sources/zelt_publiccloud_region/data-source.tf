data "zelt_publiccloud_region" "gra" {
  project_id = "demo-project"
  name       = "GRA1"
}
