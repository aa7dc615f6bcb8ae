resource "zelt_iploadbalancing_tcp_farm" "web" {
  service_name = "loadbalancer-demo01"
  zone         = "gra"
  display_name = "web"
  port         = 8080
  balance      = "roundrobin"
  stickiness   = "sourceIp"

  probe {
    type     = "http"
    method   = "GET"
    url      = "/health"
    match    = "status"
    pattern  = "200"
    interval = 60
  }
}
