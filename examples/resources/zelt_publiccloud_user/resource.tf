resource "zelt_publiccloud_user" "deployer" {
  project_id  = "demo-project"
  description = "deployment pipeline"
}

output "openstack" {
  value = zelt_publiccloud_user.deployer.openstack_rc
}
