output "service_name" {
  description = "The load-balancer service found."
  value       = data.zelt_iploadbalancing.lb.service_name
}

output "service_address" {
  description = "The address the service answers on."
  value       = data.zelt_iploadbalancing.lb.ip_loadbalancing
}

output "farm_id" {
  value = zelt_iploadbalancing_tcp_farm.web.id
}

output "server_ids" {
  value = [zelt_iploadbalancing_tcp_farm_server.web1.id, zelt_iploadbalancing_tcp_farm_server.web2.id]
}

output "frontend_id" {
  value = zelt_iploadbalancing_tcp_frontend.public.id
}
