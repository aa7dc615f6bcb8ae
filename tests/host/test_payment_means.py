"""The payment-mean data sources under the real host, offline against
zelt-sim in proxy mode: the bank account and credit card the filters and
tie-breaks choose, a change of the account seen at the next refresh, a
changed filter, the errors the user sees, and examples/payment_means
applied."""

import json
from pathlib import Path

import pytest

import hosthelper

ACCOUNT = {"applicationKey": "pay-app-key", "applicationSecret": "pay-app-secret",
           "consumerKey": "pay-consumer-key"}

FIXTURES = {
    "accounts": [ACCOUNT],
    "paymentMeans": {
        "bankAccounts": [
            {"id": 11, "description": "Main account", "defaultPaymentMean": True, "state": "valid",
             "creationDate": "2021-03-01T09:00:00+00:00", "iban": "FR7630001007941234567890185",
             "bic": "BDFEFRPPXXX", "ownerName": "Jane Q. Owner", "ownerAddress": "1 Rue de la Paix, Paris",
             "uniqueReference": "FR76-XXXX-0185"},
            {"id": 12, "description": "Main reserve", "defaultPaymentMean": False, "state": "valid",
             "creationDate": "2020-01-01T09:00:00+00:00"},
            {"id": 13, "description": "Savings", "defaultPaymentMean": False, "state": "pendingValidation",
             "creationDate": "2019-01-01T09:00:00+00:00"},
        ],
        "creditCards": [
            {"id": 21, "description": "Company card", "defaultPaymentMean": False, "state": "valid",
             "expirationDate": "2027-09-30T00:00:00+00:00", "number": "4970101234567890", "type": "VISA"},
            {"id": 22, "description": "Company spare", "defaultPaymentMean": False, "state": "expired",
             "expirationDate": "2029-01-31T00:00:00+00:00"},
        ],
    },
}

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def data(type_, **attributes):
    lines = "".join(f"  {key} = {json.dumps(value)}\n" for key, value in attributes.items())
    return f'data "zelt_me_paymentmean_{type_}" "chosen" {{\n{lines}}}\n'


def outputs(ws):
    return {name: o["value"] for name, o in json.loads(ws.run("output", "-json", check=True).stdout).items()}


OUTPUTS = """
output "bank" {
  value = [data.zelt_me_paymentmean_bankaccount.chosen.id, data.zelt_me_paymentmean_bankaccount.chosen.state]
}
output "card" {
  value = [data.zelt_me_paymentmean_creditcard.chosen.id, data.zelt_me_paymentmean_creditcard.chosen.description]
}
"""


def test_choice_follows_the_account_and_the_filters(ws, sim):
    ws.write(data("bankaccount", description_regexp="^Main", state="valid", use_oldest=True)
             + data("creditcard", states=["valid", "expired"], use_last_to_expire=True) + OUTPUTS)
    result = ws.apply()
    assert result.returncode == 0, result.output
    assert outputs(ws) == {"bank": ["12", "valid"], "card": ["22", "Company spare"]}
    queries = [e["query"] for e in sim.journal() if e["path"] == "/me/paymentMean/bankAccount"]
    assert queries and set(queries) == {"state=valid"}
    assert ws.plan("-detailed-exitcode").returncode == 0

    # An older valid account appears behind the host's back: the refresh
    # chooses it.
    sim.control("POST", "/_sim/fixtures", {"paymentMeans": {"bankAccounts": [
        {"id": 14, "description": "Main legacy", "defaultPaymentMean": False, "state": "valid",
         "creationDate": "2018-06-01T09:00:00+00:00"}]}})
    result = ws.apply()
    assert result.returncode == 0, result.output
    assert outputs(ws)["bank"] == ["14", "valid"]

    # Without its state filter and tie-break the bank account search now
    # needs the default flag: the default one is chosen.
    ws.write(data("bankaccount", use_default=True)
             + data("creditcard", states=["valid"], description_regexp="card$") + OUTPUTS)
    result = ws.apply()
    assert result.returncode == 0, result.output
    assert outputs(ws) == {"bank": ["11", "valid"], "card": ["21", "Company card"]}
    queries = [e["query"] for e in sim.journal() if e["path"] == "/me/paymentMean/bankAccount"]
    assert queries[-1] == ""
    assert ws.plan("-detailed-exitcode").returncode == 0


@pytest.mark.parametrize("config, error", [
    (data("bankaccount", description_regexp="^Main"),
     "Your query returned more than one result. Please try a more specific search criteria"),
    (data("creditcard", states=["tooManyFailures"]),
     "Your query returned no results. Please change your search criteria and try again."),
    (data("creditcard", description_regexp="(card"), 'Invalid description_regexp "(card": missing ): (card'),
    (data("bankaccount", state="closed"),
     "Value closed is not among valid values ([blockedForIncidents pendingValidation valid])"),
])
def test_errors_reach_the_user(ws, sim, config, error):
    ws.write(config)
    seen = len(sim.journal())
    result = ws.plan()
    assert result.returncode != 0
    assert error in result.output
    if "Invalid description_regexp" in error or "valid values" in error:  # refused before any call
        assert not [e for e in sim.journal()[seen:] if e["path"].startswith("/me")]


def test_trace_log_shows_no_bank_or_card_details(zelt_workspace, sim, tmp_path):
    """Users paste TF_LOG=TRACE output into bug reports: the API answers
    are in it, their IBAN, BIC, owner and card number are not."""
    home = tmp_path / "trace-home"
    home.mkdir()
    ws = zelt_workspace(env=sim.account_env(ACCOUNT, home), log_level="TRACE", name="trace")
    ws.write(hosthelper.PROVIDER_HEADER, name="provider.tf")
    ws.init()
    ws.write(data("bankaccount", use_default=True) + data("creditcard", states=["valid"]) + OUTPUTS)
    result = ws.apply()
    assert result.returncode == 0, result.output
    assert "GET /1.0/me/paymentMean/bankAccount/11 HTTP/1.1" in result.stderr
    assert "GET /1.0/me/paymentMean/creditCard/21 HTTP/1.1" in result.stderr
    assert '"description": "Company card"' in result.stderr
    for hidden in ("FR7630001007941234567890185", "BDFEFRPPXXX", "Jane Q. Owner", "Rue de la Paix",
                   "FR76-XXXX-0185", "4970101234567890"):
        assert hidden not in result.output, hidden


def test_example_applies(sim_workspace, tmp_path):
    fixtures = json.loads((EXAMPLES / "sim" / "fixtures.json").read_text())
    with hosthelper.Simulator(tmp_path / "sim", fixtures=fixtures) as sim:
        ws = sim_workspace(sim, fixtures["accounts"][0],
                           files={part.name: part.read_text() for part in (EXAMPLES / "payment_means").glob("*.tf")})
        result = ws.apply()
        assert result.returncode == 0, result.output
        assert outputs(ws) == {
            "bank_account": {"id": "3001", "description": "Main account"},
            "credit_card": {"id": "4001", "description": "Company card", "state": "valid"},
        }
