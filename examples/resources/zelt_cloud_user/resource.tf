resource "zelt_cloud_user" "deployer" {
  project_id  = "demo-project"
  description = "deployment pipeline"
}

output "openstack" {
  value = zelt_cloud_user.deployer.openstack_rc
}
