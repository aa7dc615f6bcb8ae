# Reverse DNS: names the address of app.<zone> back, as app.<zone>.

# A single address as a /32 block: the address is the block's.
resource "zelt_ip_reverse" "app" {
  ip      = "${var.app_address}/32"
  reverse = "app.${data.zelt_domain_zone.zone.name}."
}
