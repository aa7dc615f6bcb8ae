# A server is imported by its service's name, its farm's id and its own id,
# joined by slashes: `SERVICE/FARM/SERVER`.
terraform import zelt_iploadbalancing_tcp_farm_server.web1 loadbalancer-demo01/12/34
