data "zelt_domain_zone" "main" {
  name = "example.com"
}

output "name_servers" {
  value = data.zelt_domain_zone.main.name_servers
}
