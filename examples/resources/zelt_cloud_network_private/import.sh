# A network is imported by its project's id and its own id, joined by a
# slash: `PROJECT/NETWORK`.
terraform import zelt_cloud_network_private.backend demo-project/pn-1234_42
