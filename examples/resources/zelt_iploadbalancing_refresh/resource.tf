resource "zelt_iploadbalancing_tcp_farm" "web" {
  service_name = "loadbalancer-demo01"
  zone         = "gra"
  port         = 8080
}

resource "zelt_iploadbalancing_refresh" "apply" {
  service_name = "loadbalancer-demo01"
  # Any change of these objects' arguments runs the refresh again.
  keepers = [
    jsonencode(zelt_iploadbalancing_tcp_farm.web),
  ]
}
