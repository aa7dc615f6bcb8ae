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
