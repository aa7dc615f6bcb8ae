data "zelt_me_paymentmean_creditcard" "company" {
  description_regexp = "^Company"
  states             = ["valid"]
  use_last_to_expire = true
}

output "credit_card_id" {
  value = data.zelt_me_paymentmean_creditcard.company.id
}
