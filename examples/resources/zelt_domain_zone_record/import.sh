# A record is imported by its id and its zone, joined by a dot: `ID.ZONE`.
terraform import zelt_domain_zone_record.www 1001.example.com
