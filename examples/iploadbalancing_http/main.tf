# HTTP routing on a load balancer: requests for one host name, except those
# under /admin, go to a farm. The route holds the action, its two rules the
# conditions. Nothing of it is live until the service applies its pending
# changes: the refresh resource does that after every change made here.
# Against the simulator (see examples/sim), or against the real API with
# the provider you built:
#   export TF_CLI_CONFIG_FILE=<build dir>/zelt-dev.tfrc   # written by make demo
#   export ZELT_APPLICATION_KEY=... ZELT_APPLICATION_SECRET=... ZELT_CONSUMER_KEY=...
#   terraform apply -var 'zones=["gra"]' -var api_host=api.example.com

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

resource "zelt_iploadbalancing_tcp_farm" "api" {
  service_name = data.zelt_iploadbalancing.lb.service_name
  zone         = var.farm_zone
  display_name = "api"
  port         = 8080
}

# What matches the rules below goes to the farm.
resource "zelt_iploadbalancing_http_route" "api" {
  service_name = data.zelt_iploadbalancing.lb.service_name
  display_name = "api"
  weight       = 1

  action {
    type   = "farm"
    target = zelt_iploadbalancing_tcp_farm.api.id
  }
}

resource "zelt_iploadbalancing_http_route_rule" "host" {
  service_name = zelt_iploadbalancing_http_route.api.service_name
  route_id     = zelt_iploadbalancing_http_route.api.id
  display_name = "host"
  field        = "host"
  match        = "is"
  pattern      = var.api_host
}

# negate: the rule holds for the paths that do not start with /admin.
resource "zelt_iploadbalancing_http_route_rule" "not_admin" {
  service_name = zelt_iploadbalancing_http_route.api.service_name
  route_id     = zelt_iploadbalancing_http_route.api.id
  display_name = "not admin"
  field        = "uri"
  match        = "startswith"
  pattern      = "/admin"
  negate       = true
}

# Applies the service's pending changes once the objects above are in
# place. A keeper that changes replaces it, which runs the refresh again:
# here each keeper is one object with all its arguments, so any change of
# them is applied too.
resource "zelt_iploadbalancing_refresh" "apply" {
  service_name = data.zelt_iploadbalancing.lb.service_name
  keepers = [
    jsonencode(zelt_iploadbalancing_tcp_farm.api),
    jsonencode(zelt_iploadbalancing_http_route.api),
    jsonencode(zelt_iploadbalancing_http_route_rule.host),
    jsonencode(zelt_iploadbalancing_http_route_rule.not_admin),
  ]
}
