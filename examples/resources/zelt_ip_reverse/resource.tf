# A single address, as a /32 block: the address is the block's.
resource "zelt_ip_reverse" "www" {
  ip      = "192.0.2.7/32"
  reverse = "www.example.com."
}

# An address of a larger block names the address.
resource "zelt_ip_reverse" "mail" {
  ip        = "192.0.2.0/24"
  ipreverse = "192.0.2.25"
  reverse   = "mail.example.com."
}
