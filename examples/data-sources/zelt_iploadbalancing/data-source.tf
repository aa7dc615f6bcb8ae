data "zelt_iploadbalancing" "lb" {
  zone  = ["gra"]
  state = "ok"
}

resource "zelt_iploadbalancing_tcp_farm" "web" {
  service_name = data.zelt_iploadbalancing.lb.service_name
  zone         = "gra"
}
