"""Working at scale through the real host, offline against zelt-sim: an
apply against a rate-limited API converges with no error and no duplicate,
a POST the gateway answered 503 after the API made the record leaves no
duplicate, an API error shows the query id a support desk traces, and every
request names the provider and the host in its User-Agent. The behaviour is
the provider's, so the current host alone runs it."""

import re

import pytest

from hosthelper import apply_ok

ACCOUNT = {"applicationKey": "res-app-key", "applicationSecret": "res-app-secret",
           "consumerKey": "res-consumer-key"}
FIXTURES = {"accounts": [ACCOUNT], "zones": [{"name": "example.com"}]}
RECORDS = "/domain/zone/example.com/record"


def records(count, target="192.0.2.1"):
    return "".join(f'resource "zelt_domain_zone_record" "r{i}" {{\n  zone = "example.com"\n  fieldtype = "A"\n'
                   f'  subdomain = "r{i}"\n  target = "{target}"\n}}\n' for i in range(count))


def zone_subdomains(sim):
    return sorted(r["subDomain"] for r in sim.control("GET", "/_sim/state")["zones"]["example.com"]["records"])


def test_rate_limit_lost_answer_and_traceable_error(ws, sim, host_version):
    if host_version != "current":
        pytest.skip("the provider's own behaviour: one host shows it")

    # Rate-limited: the provider waits as told and every record is made once.
    sim.control("PUT", "/_sim/settings", {"rateLimitPerSecond": 10, "rateLimitBurst": 3})
    ws.write(records(12))
    apply_ok(ws)
    journal = sim.journal()
    assert any(e["status"] == 429 for e in journal), "the limit was never reached"
    assert zone_subdomains(sim) == sorted(f"r{i}" for i in range(12))
    agents = {e["headers"].get("user-agent", "") for e in journal}
    assert len(agents) == 1 and re.fullmatch(r"terraform-provider-zelt/\S+ Terraform/1\.15\.\S+", agents.pop())

    # The record is made, but the gateway answers 503: adopted, not made twice.
    sim.control("PUT", "/_sim/settings", {"rateLimitPerSecond": 0})
    sim.control("POST", "/_sim/faults", {"kind": "status_after", "method": "POST", "path": RECORDS,
                                         "status": 503, "message": "Service Unavailable", "times": 1})
    ws.write(records(13))
    apply_ok(ws)
    assert zone_subdomains(sim) == sorted(f"r{i}" for i in range(13))

    # A refusal names its request and query id in the diagnostic's detail.
    sim.control("POST", "/_sim/faults", {"kind": "status", "method": "PUT", "path": RECORDS + "/*",
                                         "status": 400, "message": "Invalid target", "times": 1})
    ws.write(records(13).replace('target = "192.0.2.1"', 'target = "192.0.2.9"', 1))
    result = ws.apply()
    assert result.returncode != 0
    assert 'Error 400: "Invalid target"' in result.output
    assert re.search(r"The Zelt API answered PUT /domain/zone/example\.com/record/\d+ with\s+HTTP 400\s+"
                     r"\(query id EU\.zelt-sim\.\d+\.\w+\)", result.output), result.output
