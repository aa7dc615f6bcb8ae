# A rule is imported by its service's name, its route's id and its own id,
# joined by slashes: `SERVICE/ROUTE/RULE`.
terraform import zelt_iploadbalancing_http_route_rule.host loadbalancer-demo01/78/90
