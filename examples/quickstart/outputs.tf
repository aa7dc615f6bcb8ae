output "name_servers" {
  description = "The zone's name servers."
  value       = data.zelt_domain_zone.zone.name_servers
}

output "dnssec_supported" {
  value = data.zelt_domain_zone.zone.dnssec_supported
}

output "record_ids" {
  description = "The ids the API gave the new records."
  value = {
    app               = zelt_domain_zone_record.app.id
    docs              = zelt_domain_zone_record.docs.id
    apex_verification = zelt_domain_zone_record.apex_verification.id
  }
}

output "blog_redirection_id" {
  value = zelt_domain_zone_redirection.blog.id
}

output "app_reverse" {
  description = "The reverse DNS entry of app.<zone>'s address."
  value       = zelt_ip_reverse.app.id
}

output "load_balancer" {
  description = "The load-balancer service found, and the ids of what was added to it."
  value = {
    service  = data.zelt_iploadbalancing.lb.service_name
    address  = data.zelt_iploadbalancing.lb.ip_loadbalancing
    farm     = zelt_iploadbalancing_tcp_farm.web.id
    servers  = [zelt_iploadbalancing_tcp_farm_server.web1.id, zelt_iploadbalancing_tcp_farm_server.web2.id]
    frontend = zelt_iploadbalancing_tcp_frontend.public.id
  }
}

output "private_network" {
  description = "The private network and its subnet, for instances that attach to them."
  value = {
    id     = zelt_cloud_network_private.backend.id
    subnet = zelt_cloud_network_private_subnet.backend.id
  }
}
