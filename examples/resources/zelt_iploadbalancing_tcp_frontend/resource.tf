resource "zelt_iploadbalancing_tcp_farm" "web" {
  service_name = "loadbalancer-demo01"
  zone         = "gra"
  port         = 8080
}

resource "zelt_iploadbalancing_tcp_frontend" "public" {
  service_name    = "loadbalancer-demo01"
  zone            = "gra"
  port            = "80,443"
  allowed_source  = ["198.51.100.0/24"]
  default_farm_id = zelt_iploadbalancing_tcp_farm.web.id
  display_name    = "public"
}
