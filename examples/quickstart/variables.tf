variable "endpoint" {
  description = "The Zelt API to use: zelt-eu, zelt-ca or zelt-us."
  type        = string
  default     = "zelt-eu"
}

variable "zone" {
  description = "A DNS zone hosted by your Zelt account."
  type        = string
  default     = "example.com"
}

variable "app_address" {
  description = "The IPv4 address app.<zone> points to."
  type        = string
  default     = "192.0.2.20"
}

variable "lb_zones" {
  description = "The zones your load-balancer service runs in (exactly these)."
  type        = set(string)
  default     = ["gra"]
}

variable "lb_zone" {
  description = "The zone the farm and the frontend work in: one of the service's zones."
  type        = string
  default     = "gra"
}

variable "lb_server_addresses" {
  description = "The IPv4 addresses of the two back-end servers."
  type        = list(string)
  default     = ["192.0.2.11", "192.0.2.12"]
}

variable "lb_allowed_sources" {
  description = "The address blocks (CIDR) allowed to connect to the frontend."
  type        = set(string)
  default     = ["198.51.100.0/24"]
}

variable "project_id" {
  description = "A public cloud project of your account."
  type        = string
  default     = "demo-project"
}

variable "region" {
  description = "The project's region for the private network and its subnet."
  type        = string
  default     = "GRA1"
}
