# DNS: reads a hosted zone, adds three records (one at the zone's apex) and a web redirection.

data "zelt_domain_zone" "zone" {
  name = var.zone
}

# app.<zone> -> an address.
resource "zelt_domain_zone_record" "app" {
  zone      = data.zelt_domain_zone.zone.name
  subdomain = "app"
  fieldtype = "A"
  ttl       = 300
  target    = var.app_address
}

# docs.<zone> -> another name; the default time to live (3600 s).
resource "zelt_domain_zone_record" "docs" {
  zone      = data.zelt_domain_zone.zone.name
  subdomain = "docs"
  fieldtype = "CNAME"
  target    = "app.${data.zelt_domain_zone.zone.name}."
}

# The zone's apex itself: no subdomain.
resource "zelt_domain_zone_record" "apex_verification" {
  zone      = data.zelt_domain_zone.zone.name
  fieldtype = "TXT"
  target    = "\"quickstart-verification=4f1c2a\""
}

# blog.<zone> is sent on to another site.
resource "zelt_domain_zone_redirection" "blog" {
  zone      = data.zelt_domain_zone.zone.name
  subdomain = "blog"
  type      = "visiblePermanent"
  target    = "https://blog.example.net/"
}
