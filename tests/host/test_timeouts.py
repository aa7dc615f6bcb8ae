"""The `timeouts` block under the real host: every host takes it, a change of
the block alone updates in place without calling the API, and a wait that
runs out names the setting to raise. That last one waits its 30 s on the real
clock, so it runs on the current host only."""

import time

import pytest

from hosthelper import apply_ok, plans_nothing, resource_block, values

ACCOUNT = {"applicationKey": "tmo-app-key", "applicationSecret": "tmo-app-secret",
           "consumerKey": "tmo-consumer-key"}

FIXTURES = {
    "accounts": [ACCOUNT],
    "zones": [{"name": "example.com"}],
    "cloudProjects": [{"id": "p1", "regions": [{"name": "GRA1"}]}],
}

NETWORKS = "/cloud/project/p1/network/private"


def timeouts(**texts):
    lines = "".join(f'    {op} = "{text}"\n' for op, text in texts.items())
    return f"  timeouts {{\n{lines}  }}\n"


def record(**texts):
    return resource_block("zelt_domain_zone_record", "www",
                          {"zone": "example.com", "subdomain": "www", "fieldtype": "A", "target": "192.0.2.1"},
                          timeouts(**texts) if texts else "")


def test_a_change_of_timeouts_alone_calls_no_api(ws, sim):
    ws.write(record())
    apply_ok(ws)
    for texts in ({"create": "2m"}, {}):
        ws.write(record(**texts))
        since = len(sim.journal())
        applied = apply_ok(ws)
        assert "0 to add, 1 to change, 0 to destroy" in applied.stdout, applied.output
        # The plan's refresh reads the record; nothing else reaches the API.
        assert [c for c in sim.calls("/", since) if not c.startswith("GET ")] == []
        assert values(ws, "zelt_domain_zone_record.www").get("timeouts") == (texts or None)
    plans_nothing(ws)


def test_a_bad_duration_fails_the_plan_at_its_attribute(ws):
    ws.write(record(create="soon"))
    result = ws.plan()
    assert result.returncode != 0
    assert 'timeouts.create: "soon" is not a duration such as "45s", "10m" or "1h30m"' in result.output
    assert 'create = "soon"' in result.output  # the host shows the attribute


def test_a_network_that_outlasts_its_create_timeout(ws, sim, host_version):
    if host_version != "current":
        pytest.skip("the wait runs on the real clock: one host waits it out")
    sim.control("POST", "/_sim/faults", {"kind": "stuck", "method": "GET", "path": f"{NETWORKS}/*"})
    ws.write(resource_block("zelt_cloud_network_private", "net", {"project_id": "p1", "name": "slow"},
                            timeouts(create="30s")))
    started = time.monotonic()
    result = ws.apply()
    took = time.monotonic() - started
    assert result.returncode != 0
    assert ("timeout while waiting for state to become 'ACTIVE' (last state: 'BUILDING', timeout: 30s): "
            "raise timeouts.create of zelt_cloud_network_private to wait longer") in result.output
    assert 30 <= took < 60
    assert values(ws, "zelt_cloud_network_private.net")["id"].startswith("pn-")  # kept, tainted
