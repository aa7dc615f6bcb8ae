# A TCP load balancer: find the service by the zones it runs in, then give it
# a farm with a health probe, two back-end servers and a frontend that sends
# port 80 to the farm. Against the simulator (see examples/sim), or against
# the real API with the provider you built:
#   export TF_CLI_CONFIG_FILE=<build dir>/zelt-dev.tfrc   # written by make demo
#   export ZELT_APPLICATION_KEY=... ZELT_APPLICATION_SECRET=... ZELT_CONSUMER_KEY=...
#   terraform apply -var 'zones=["gra"]'
# The service applies the new configuration once it is refreshed.

terraform {
  required_providers {
    zelt = {
      source = "zelt/zelt"
    }
  }
}

# Credentials come from ZELT_APPLICATION_KEY, ZELT_APPLICATION_SECRET and
# ZELT_CONSUMER_KEY (or ~/.zelt.conf); keep them out of the configuration.
provider "zelt" {
  endpoint = var.endpoint
}

# The one service of the account that runs in exactly these zones.
data "zelt_iploadbalancing" "lb" {
  zone = var.zones
}

resource "zelt_iploadbalancing_tcp_farm" "web" {
  service_name = data.zelt_iploadbalancing.lb.service_name
  zone         = var.farm_zone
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
  address      = var.server_addresses[0]
  status       = "active"
  probe        = true
}

# The second server takes connections only when the first is down.
resource "zelt_iploadbalancing_tcp_farm_server" "web2" {
  service_name = zelt_iploadbalancing_tcp_farm.web.service_name
  farm_id      = zelt_iploadbalancing_tcp_farm.web.id
  display_name = "web-2"
  address      = var.server_addresses[1]
  status       = "active"
  probe        = true
  backup       = true
}

resource "zelt_iploadbalancing_tcp_frontend" "public" {
  service_name    = data.zelt_iploadbalancing.lb.service_name
  zone            = var.farm_zone
  port            = "80"
  allowed_source  = var.allowed_sources
  default_farm_id = zelt_iploadbalancing_tcp_farm.web.id
  display_name    = "public"
}
