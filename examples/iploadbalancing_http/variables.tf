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
  description = "The zone the farm works in: one of the service's zones."
  type        = string
  default     = "gra"
}

variable "api_host" {
  description = "The host name whose requests the route sends to the farm."
  type        = string
  default     = "api.example.com"
}
