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
