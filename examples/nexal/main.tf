# Nexal: attaches a public cloud project to a Nexal private network of the
# account. The tests apply it against a local simulator of the Zelt API
# (examples/sim); against the real one:
#   export ZELT_APPLICATION_KEY=... ZELT_APPLICATION_SECRET=... ZELT_CONSUMER_KEY=...
#   terraform apply -var nexal_id=<a Nexal service> -var project_id=<a cloud project>
# Attaching and detaching wait until the API's task has finished (at least
# ten seconds each). A project that is already attached is taken over as is.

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

resource "zelt_nexal_cloudproject" "project" {
  nexal_id   = var.nexal_id
  project_id = var.project_id
}
