# Everything at once: the other examples as modules of one configuration,
# so that one apply manages every kind of Zelt object this provider knows.
# `make demo`'s simulator (examples/sim) answers all of them with their
# defaults; against the real API, give each module the names of your own
# objects (zone, addresses, load-balancer zones, cloud project, Nexal service):
#   export ZELT_APPLICATION_KEY=... ZELT_APPLICATION_SECRET=... ZELT_CONSUMER_KEY=...
#   terraform init && terraform apply
# Each module brings its own provider block, so none of them takes count,
# for_each or depends_on; remove a module only after destroying what it made.

module "quickstart" {
  source = "../quickstart"
}

module "http_routing" {
  source = "../iploadbalancing_http"
}

module "cloud" {
  source = "../cloud"
}

module "nexal" {
  source = "../nexal"
}

module "payment_means" {
  source = "../payment_means"
}
