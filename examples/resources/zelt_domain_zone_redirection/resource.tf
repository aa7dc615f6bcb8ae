resource "zelt_domain_zone_redirection" "blog" {
  zone      = "example.com"
  subdomain = "blog"
  type      = "visiblePermanent"
  target    = "https://blog.example.net/"
}

resource "zelt_domain_zone_redirection" "shop" {
  zone        = "example.com"
  subdomain   = "shop"
  type        = "invisible"
  target      = "https://shop.example.net/"
  title       = "Example shop"
  description = "Everything we sell"
  keywords    = "shop, example"
}
