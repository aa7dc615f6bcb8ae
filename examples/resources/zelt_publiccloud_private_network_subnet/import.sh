# A subnet is imported by its project's id, its network's id and its own
# id, joined by slashes: `PROJECT/NETWORK/SUBNET`.
terraform import zelt_publiccloud_private_network_subnet.backend demo-project/pn-1234_42/subnet-5678
