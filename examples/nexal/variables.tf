variable "endpoint" {
  description = "The Zelt API endpoint: zelt-eu, zelt-ca or zelt-us."
  type        = string
  default     = "zelt-eu"
}

variable "nexal_id" {
  description = "The service name of the Nexal private network."
  type        = string
  default     = "pn-demo"
}

variable "project_id" {
  description = "The public cloud project to attach to it."
  type        = string
  default     = "demo-project"
}
