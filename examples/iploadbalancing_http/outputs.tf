output "service_name" {
  description = "The load-balancer service found."
  value       = data.zelt_iploadbalancing.lb.service_name
}

output "route_id" {
  value = zelt_iploadbalancing_http_route.api.id
}

output "rule_ids" {
  value = [zelt_iploadbalancing_http_route_rule.host.id, zelt_iploadbalancing_http_route_rule.not_admin.id]
}
