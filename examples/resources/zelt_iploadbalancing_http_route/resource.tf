resource "zelt_iploadbalancing_tcp_farm" "api" {
  service_name = "loadbalancer-demo01"
  zone         = "gra"
  port         = 8080
}

resource "zelt_iploadbalancing_http_route" "api" {
  service_name = "loadbalancer-demo01"
  display_name = "api"
  weight       = 1

  action {
    type   = "farm"
    target = zelt_iploadbalancing_tcp_farm.api.id
  }
}

resource "zelt_iploadbalancing_http_route" "old_site" {
  service_name = "loadbalancer-demo01"

  action {
    type   = "redirect"
    target = "https://www.example.com/"
    status = 301
  }
}
