# Quickstart: read a hosted zone, add a few DNS records (one of them at the
# zone's apex) and a web redirection. `make demo` applies it against a local
# simulator of the Zelt API. Against the real one, with the provider you built:
#   export TF_CLI_CONFIG_FILE=<build dir>/zelt-dev.tfrc   # written by make demo
#   export ZELT_APPLICATION_KEY=... ZELT_APPLICATION_SECRET=... ZELT_CONSUMER_KEY=...
#   terraform apply -var zone=<a zone of your account>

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

data "zelt_domain_zone" "zone" {
  name = var.zone
}

# app.<zone> -> an address.
resource "zelt_domain_zone_record" "app" {
  zone      = data.zelt_domain_zone.zone.name
  subdomain = "app"
  fieldtype = "A"
  ttl       = 300
  target    = var.app_address
}

# docs.<zone> -> another name; the default time to live (3600 s).
resource "zelt_domain_zone_record" "docs" {
  zone      = data.zelt_domain_zone.zone.name
  subdomain = "docs"
  fieldtype = "CNAME"
  target    = "app.${data.zelt_domain_zone.zone.name}."
}

# The zone's apex itself: no subdomain.
resource "zelt_domain_zone_record" "apex_verification" {
  zone      = data.zelt_domain_zone.zone.name
  fieldtype = "TXT"
  target    = "\"quickstart-verification=4f1c2a\""
}

# blog.<zone> is sent on to another site.
resource "zelt_domain_zone_redirection" "blog" {
  zone      = data.zelt_domain_zone.zone.name
  subdomain = "blog"
  type      = "visiblePermanent"
  target    = "https://blog.example.net/"
}
