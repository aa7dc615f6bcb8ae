# A farm is imported by its service's name and its id, joined by a slash:
# `SERVICE/FARM`.
terraform import zelt_iploadbalancing_tcp_farm.web loadbalancer-demo01/12
