# www.example.com
resource "zelt_domain_zone_record" "www" {
  zone      = "example.com"
  subdomain = "www"
  fieldtype = "A"
  ttl       = 3600
  target    = "192.0.2.10"
}

# The zone's apex, example.com itself: leave subdomain out.
resource "zelt_domain_zone_record" "apex_txt" {
  zone      = "example.com"
  fieldtype = "TXT"
  target    = "\"v=spf1 include:mx.zelt.net ~all\""
}
