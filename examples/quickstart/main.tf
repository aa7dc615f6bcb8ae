# Quickstart: the provider, then one file per family of Zelt objects
# (dns.tf, ...), each opening with a line that says what it adds. `make demo`
# applies all of them against a local simulator of the Zelt API. Against the
# real API, after `make install`:
#   export ZELT_APPLICATION_KEY=... ZELT_APPLICATION_SECRET=... ZELT_CONSUMER_KEY=...
#   terraform init && terraform apply -var zone=<a zone of your account>
# with -var app_address=... (an address of one of your IP blocks),
# -var 'lb_zones=[...]' (the zones of your load-balancer service) and
# -var project_id=... (a public cloud project) as well; variables.tf lists
# them all. Leave out a file whose family your account does not have.

terraform {
  required_providers {
    zelt = {
      source = "zelt/zelt"
    }
  }
}

# Credentials come from ZELT_APPLICATION_KEY, ZELT_APPLICATION_SECRET and
# ZELT_CONSUMER_KEY (or ~/.zelt.conf); keep them out of the configuration.
provider "zelt" {
  endpoint = var.endpoint
}
