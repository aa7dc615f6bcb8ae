output "regions" {
  description = "The regions of the project."
  value       = data.zelt_cloud_regions.all.names
}

output "network_id" {
  description = "The id of the private network, for instances that attach to it."
  value       = zelt_cloud_network_private.backend.id
}

output "openstack" {
  description = "OS_AUTH_URL, OS_TENANT_ID, OS_TENANT_NAME and OS_USERNAME of the user."
  value       = zelt_cloud_user.deployer.openstack_rc
}

output "password" {
  description = "The user's password; `terraform output -raw password` shows it."
  value       = zelt_cloud_user.deployer.password
  sensitive   = true
}
