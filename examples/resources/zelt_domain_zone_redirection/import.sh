# A redirection is imported by its id and its zone, joined by a dot: `ID.ZONE`.
terraform import zelt_domain_zone_redirection.blog 2001.example.com
