# Public cloud: a private network in one region with a DHCP subnet, a user
# with its OpenStack settings, and the regions of the project. The tests
# apply it against a local simulator of the Zelt API (examples/sim); against
# the real one:
#   export ZELT_APPLICATION_KEY=... ZELT_APPLICATION_SECRET=... ZELT_CONSUMER_KEY=...
#   terraform apply -var project_id=<a cloud project of your account>
# Creating or deleting a network or a user waits until the API has finished
# (at least ten seconds each).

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

data "zelt_cloud_regions" "all" {
  project_id = var.project_id
}

data "zelt_cloud_region" "main" {
  project_id = var.project_id
  name       = var.region
}

# The network exists in the chosen region only; left out, `regions` would be
# every region of the project.
resource "zelt_cloud_network_private" "backend" {
  project_id = var.project_id
  name       = "backend"
  regions    = [data.zelt_cloud_region.main.name]
}

resource "zelt_cloud_network_private_subnet" "backend" {
  project_id = var.project_id
  network_id = zelt_cloud_network_private.backend.id
  region     = data.zelt_cloud_region.main.name
  network    = "10.0.0.0/24"
  start      = "10.0.0.10"
  end        = "10.0.0.200"
  dhcp       = true
}

resource "zelt_cloud_user" "deployer" {
  project_id  = var.project_id
  description = "deployment pipeline"
}
