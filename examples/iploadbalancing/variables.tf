variable "endpoint" {
  description = "The Zelt API to use: zelt-eu, zelt-ca or zelt-us."
  type        = string
  default     = "zelt-eu"
}

variable "zones" {
  description = "The zones the load-balancer service runs in (exactly these)."
  type        = set(string)
  default     = ["gra"]
}

variable "farm_zone" {
  description = "The zone the farm and the frontend work in: one of the service's zones."
  type        = string
  default     = "gra"
}

variable "server_addresses" {
  description = "The IPv4 addresses of the two back-end servers."
  type        = list(string)
  default     = ["192.0.2.11", "192.0.2.12"]
}

variable "allowed_sources" {
  description = "The address blocks (CIDR) allowed to connect to the frontend."
  type        = set(string)
  default     = ["198.51.100.0/24"]
}
