# A route is imported by its service's name and its id, joined by a slash:
# `SERVICE/ROUTE`.
terraform import zelt_iploadbalancing_http_route.api loadbalancer-demo01/78
