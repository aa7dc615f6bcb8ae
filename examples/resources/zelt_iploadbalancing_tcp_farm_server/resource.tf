resource "zelt_iploadbalancing_tcp_farm" "web" {
  service_name = "loadbalancer-demo01"
  zone         = "gra"
  port         = 8080
}

resource "zelt_iploadbalancing_tcp_farm_server" "web1" {
  service_name = zelt_iploadbalancing_tcp_farm.web.service_name
  farm_id      = zelt_iploadbalancing_tcp_farm.web.id
  display_name = "web-1"
  address      = "192.0.2.11"
  port         = 8080
  status       = "active"
  probe        = true
}
