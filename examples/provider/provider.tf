terraform {
  required_providers {
    zelt = {
      source  = "zelt/zelt"
      version = "0.1.0"
    }
  }
}

provider "zelt" {
  endpoint = "zelt-eu"
  # The credentials are best left out of the configuration:
  # set ZELT_APPLICATION_KEY, ZELT_APPLICATION_SECRET and ZELT_CONSUMER_KEY,
  # or write them to ~/.zelt.conf (see Configuration sources).
}
