output "name_servers" {
  description = "The name servers of the quickstart's zone."
  value       = module.quickstart.name_servers
}

output "load_balancer" {
  description = "The load-balancer service and what the quickstart added to it."
  value       = module.quickstart.load_balancer
}

output "route_id" {
  value = module.http_routing.route_id
}

output "cloud_network_id" {
  value = module.cloud.network_id
}

output "nexal_attachment" {
  value = module.nexal.attachment
}

output "bank_account" {
  value = module.payment_means.bank_account
}
