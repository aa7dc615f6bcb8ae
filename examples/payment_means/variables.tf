variable "endpoint" {
  description = "The Zelt API endpoint: zelt-eu, zelt-ca or zelt-us."
  type        = string
  default     = "zelt-eu"
}

variable "bank_account_description" {
  description = "A regular expression (RE2) the bank account's description must match."
  type        = string
  default     = "^Main"
}
