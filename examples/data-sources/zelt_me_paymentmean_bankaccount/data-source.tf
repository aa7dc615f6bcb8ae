data "zelt_me_paymentmean_bankaccount" "main" {
  description_regexp = "^Main"
  state              = "valid"
  use_oldest         = true
}

output "bank_account_id" {
  value = data.zelt_me_paymentmean_bankaccount.main.id
}
