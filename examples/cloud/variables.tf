variable "endpoint" {
  description = "The Zelt API endpoint: zelt-eu, zelt-ca or zelt-us."
  type        = string
  default     = "zelt-eu"
}

variable "project_id" {
  description = "The public cloud project to work in (the simulator's is demo-project)."
  type        = string
  default     = "demo-project"
}

variable "region" {
  description = "The region of the network and its subnet."
  type        = string
  default     = "GRA1"
}
