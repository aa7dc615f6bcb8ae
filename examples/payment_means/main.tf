# Payment means: picks one of the account's bank accounts and one of its
# credit cards. The tests apply it against a local simulator of the Zelt API
# (examples/sim); against the real one:
#   export ZELT_APPLICATION_KEY=... ZELT_APPLICATION_SECRET=... ZELT_CONSUMER_KEY=...
#   terraform apply -var 'bank_account_description=^My bank'
# Each data source must end with exactly one payment mean: none, or several
# without a tie-break (use_default, use_oldest, use_last_to_expire), is an
# error.

terraform {
  required_providers {
    zelt = {
      source = "zelt/zelt"
    }
  }
}

# Credentials come from ZELT_APPLICATION_KEY, ZELT_APPLICATION_SECRET and
# ZELT_CONSUMER_KEY (or ~/.zelt.conf); keep them out of the configuration.
provider "zelt" {
  endpoint = var.endpoint
}

# A valid bank account whose description starts as given; the oldest of them.
data "zelt_me_paymentmean_bankaccount" "main" {
  description_regexp = var.bank_account_description
  state              = "valid"
  use_oldest         = true
}

# Of the valid credit cards, the one that expires last.
data "zelt_me_paymentmean_creditcard" "card" {
  states             = ["valid"]
  use_last_to_expire = true
}
