# A frontend is imported by its service's name and its id, joined by a
# slash: `SERVICE/FRONTEND`.
terraform import zelt_iploadbalancing_tcp_frontend.public loadbalancer-demo01/56
