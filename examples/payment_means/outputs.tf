output "bank_account" {
  description = "The chosen bank account: its id and description."
  value = {
    id          = data.zelt_me_paymentmean_bankaccount.main.id
    description = data.zelt_me_paymentmean_bankaccount.main.description
  }
}

output "credit_card" {
  description = "The chosen credit card: its id, description and state."
  value = {
    id          = data.zelt_me_paymentmean_creditcard.card.id
    description = data.zelt_me_paymentmean_creditcard.card.description
    state       = data.zelt_me_paymentmean_creditcard.card.state
  }
}
