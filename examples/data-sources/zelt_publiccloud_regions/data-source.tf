data "zelt_publiccloud_regions" "all" {
  project_id = "demo-project"
}

output "regions" {
  value = data.zelt_publiccloud_regions.all.names
}
