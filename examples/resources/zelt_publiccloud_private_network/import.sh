# A network is imported by its project's id and its own id, joined by a
# slash: `PROJECT/NETWORK`.
terraform import zelt_publiccloud_private_network.backend demo-project/pn-1234_42
