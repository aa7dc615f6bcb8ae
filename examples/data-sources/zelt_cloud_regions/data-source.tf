data "zelt_cloud_regions" "all" {
  project_id = "demo-project"
}

output "regions" {
  value = data.zelt_cloud_regions.all.names
}
