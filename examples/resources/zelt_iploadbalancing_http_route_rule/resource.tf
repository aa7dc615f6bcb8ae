resource "zelt_iploadbalancing_http_route" "api" {
  service_name = "loadbalancer-demo01"

  action {
    type   = "redirect"
    target = "https://api.example.net/"
    status = 302
  }
}

resource "zelt_iploadbalancing_http_route_rule" "host" {
  service_name = zelt_iploadbalancing_http_route.api.service_name
  route_id     = zelt_iploadbalancing_http_route.api.id
  field        = "host"
  match        = "is"
  pattern      = "api.example.com"
}

# Holds for the paths that do not start with /admin.
resource "zelt_iploadbalancing_http_route_rule" "not_admin" {
  service_name = zelt_iploadbalancing_http_route.api.service_name
  route_id     = zelt_iploadbalancing_http_route.api.id
  field        = "uri"
  match        = "startswith"
  pattern      = "/admin"
  negate       = true
}
