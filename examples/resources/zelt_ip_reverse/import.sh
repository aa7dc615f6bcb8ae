# An entry is imported by its id, the block and the address joined by an
# underscore: `BLOCK_ADDRESS`.
terraform import zelt_ip_reverse.mail 192.0.2.0/24_192.0.2.25
