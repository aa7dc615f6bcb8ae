# Load balancer: finds the service by its zones and gives it a farm with a health probe, two servers and a frontend.

# The one service of the account that runs in exactly these zones.
data "zelt_iploadbalancing" "lb" {
  zone = var.lb_zones
}

resource "zelt_iploadbalancing_tcp_farm" "web" {
  service_name = data.zelt_iploadbalancing.lb.service_name
  zone         = var.lb_zone
  display_name = "web"
  port         = 8080
  balance      = "roundrobin"

  probe {
    type     = "http"
    method   = "GET"
    url      = "/health"
    match    = "status"
    pattern  = "200"
    interval = 60
  }
}

resource "zelt_iploadbalancing_tcp_farm_server" "web1" {
  service_name = zelt_iploadbalancing_tcp_farm.web.service_name
  farm_id      = zelt_iploadbalancing_tcp_farm.web.id
  display_name = "web-1"
  address      = var.lb_server_addresses[0]
  status       = "active"
  probe        = true
}

# The second server takes connections only when the first is down.
resource "zelt_iploadbalancing_tcp_farm_server" "web2" {
  service_name = zelt_iploadbalancing_tcp_farm.web.service_name
  farm_id      = zelt_iploadbalancing_tcp_farm.web.id
  display_name = "web-2"
  address      = var.lb_server_addresses[1]
  status       = "active"
  probe        = true
  backup       = true
}

# Port 80 of the service, open to these sources, goes to the farm. The
# service applies the new configuration once it is refreshed.
resource "zelt_iploadbalancing_tcp_frontend" "public" {
  service_name    = data.zelt_iploadbalancing.lb.service_name
  zone            = var.lb_zone
  port            = "80"
  allowed_source  = var.lb_allowed_sources
  default_farm_id = zelt_iploadbalancing_tcp_farm.web.id
  display_name    = "public"
}
