"""The load balancer's objects under the real host when the host did not
make them: each is imported by its id (the `import` command on every host,
`import` blocks where the host has them) and a configuration that matches
it then plans nothing; a mistyped id is refused with the form it should
have; a read whose answer names no object keeps the state."""

import pytest

from hosthelper import resource_block as block

ACCOUNT = {"applicationKey": "imp-app-key", "applicationSecret": "imp-app-secret",
           "consumerKey": "imp-consumer-key"}
SERVICE = "loadbalancer-demo01"
LB = f"/ipLoadbalancing/{SERVICE}"

FIXTURES = {
    "accounts": [ACCOUNT],
    "ipLoadbalancing": [{"serviceName": SERVICE, "zone": ["gra"], "offer": "iplb-lb1", "state": "ok",
                         "ipLoadbalancing": "198.51.100.20"}],
}

PROBE = '  probe {\n    type     = "http"\n    interval = 60\n    url      = "/health"\n    method   = "GET"\n  }\n'
ACTION = '  action {\n    type   = "redirect"\n    target = "https://www.example.com/"\n    status = 302\n  }\n'


def make_objects(sim):
    """One object of each type, made by another client; the import id and
    the configuration of each, by address."""
    farm = sim.api(ACCOUNT, "POST", f"{LB}/tcp/farm", {
        "zone": "gra", "port": 8080, "balance": "roundrobin", "displayName": "web",
        "probe": {"type": "http", "interval": 60, "url": "/health", "method": "GET"}})["farmId"]
    server = sim.api(ACCOUNT, "POST", f"{LB}/tcp/farm/{farm}/server", {
        "address": "192.0.2.11", "status": "active", "weight": 3, "displayName": "web-1"})["serverId"]
    frontend = sim.api(ACCOUNT, "POST", f"{LB}/tcp/frontend", {
        "port": "80,443", "zone": "gra", "allowedSource": ["192.0.2.0/24"], "defaultFarmId": farm,
        "displayName": "public"})["frontendId"]
    route = sim.api(ACCOUNT, "POST", f"{LB}/http/route", {
        "displayName": "moved", "weight": 2,
        "action": {"type": "redirect", "target": "https://www.example.com/", "status": 302}})["routeId"]
    rule = sim.api(ACCOUNT, "POST", f"{LB}/http/route/{route}/rule", {
        "field": "host", "match": "is", "pattern": "old.example.com", "negate": True})["ruleId"]
    service = {"service_name": SERVICE}
    return {
        "zelt_iploadbalancing_tcp_farm.web": (
            f"{SERVICE}/{farm}",
            block("zelt_iploadbalancing_tcp_farm", "web", {
                **service, "zone": "gra", "port": 8080, "balance": "roundrobin", "display_name": "web"}, PROBE)),
        "zelt_iploadbalancing_tcp_farm_server.s": (
            f"{SERVICE}/{farm}/{server}",
            block("zelt_iploadbalancing_tcp_farm_server", "s", {
                **service, "farm_id": farm, "address": "192.0.2.11", "status": "active", "weight": 3,
                "display_name": "web-1"})),
        "zelt_iploadbalancing_tcp_frontend.f": (
            f"{SERVICE}/{frontend}",
            block("zelt_iploadbalancing_tcp_frontend", "f", {
                **service, "port": "80,443", "zone": "gra", "allowed_source": ["192.0.2.0/24"],
                "default_farm_id": farm, "display_name": "public"})),
        "zelt_iploadbalancing_http_route.r": (
            f"{SERVICE}/{route}",
            block("zelt_iploadbalancing_http_route", "r", {**service, "display_name": "moved", "weight": 2},
                  ACTION)),
        "zelt_iploadbalancing_http_route_rule.h": (
            f"{SERVICE}/{route}/{rule}",
            block("zelt_iploadbalancing_http_route_rule", "h", {
                **service, "route_id": str(route), "field": "host", "match": "is", "pattern": "old.example.com",
                "negate": True})),
    }


def test_import_command_then_nothing_to_plan(ws, sim):
    objects = make_objects(sim)
    ws.write("".join(config for _, config in objects.values()))
    for address, (given, _) in objects.items():
        result = ws.import_(address, given)
        assert result.returncode == 0, result.output
    assert set(ws.resources()) == set(objects)
    result = ws.plan("-detailed-exitcode")
    assert result.returncode == 0, result.output

    # A mistyped id is refused with the form it should have had.
    ws.run("state", "rm", *objects, check=True)
    for address, given, form in (
            ("zelt_iploadbalancing_tcp_farm.web", given_of(objects, "tcp_farm.web").split("/")[1], "SERVICE/FARM"),
            ("zelt_iploadbalancing_tcp_farm_server.s", given_of(objects, "tcp_farm_server.s").rsplit("/", 1)[0] + "/x",
             "SERVICE/FARM/SERVER"),
            ("zelt_iploadbalancing_tcp_frontend.f", given_of(objects, "tcp_frontend.f") + "/1", "SERVICE/FRONTEND"),
            ("zelt_iploadbalancing_http_route.r", f"{SERVICE}/", "SERVICE/ROUTE"),
            ("zelt_iploadbalancing_http_route_rule.h", given_of(objects, "route_rule.h").replace("/", "/0", 1),
             "SERVICE/ROUTE/RULE")):
        result = ws.import_(address, given)
        assert result.returncode != 0
        assert f'Import Id "{given}" is not {form} formatted' in result.output, result.output
    assert ws.resources() == {}


def given_of(objects, suffix):
    return next(given for address, (given, _) in objects.items() if address.endswith(suffix))


def test_import_blocks_then_nothing_to_plan(ws, sim, host_version):
    if host_version == "old":
        pytest.skip("import blocks came after this host version")
    objects = make_objects(sim)
    ws.write("".join(f'import {{\n  to = {address}\n  id = "{given}"\n}}\n' + config
                     for address, (given, config) in objects.items()))
    result = ws.apply()
    assert result.returncode == 0, result.output
    assert "5 imported, 0 added, 0 changed, 0 destroyed" in result.stdout
    assert set(ws.resources()) == set(objects)
    result = ws.plan("-detailed-exitcode")
    assert result.returncode == 0, result.output


@pytest.mark.parametrize("answer", ["{}", "null"])
def test_a_read_answer_without_the_id_keeps_the_state(ws, sim, answer):
    objects = {address: object for address, object in make_objects(sim).items() if "frontend" in address}
    (address, (given, config)), = objects.items()
    ws.write(config)
    assert ws.import_(address, given).returncode == 0
    stored = ws.resources()[address]["values"]
    path = f"{LB}/tcp/frontend/{stored['id']}"
    sim.control("POST", "/_sim/faults", {"kind": "malformed", "method": "GET", "path": path, "body": answer})
    result = ws.plan()
    assert result.returncode != 0
    assert f"calling {path}:" in result.output
    assert "the answer names no frontend id" in result.output
    assert ws.resources()[address]["values"] == stored

    # The object comes back as it was once the API answers again.
    sim.control("DELETE", "/_sim/faults")
    result = ws.plan("-detailed-exitcode")
    assert result.returncode == 0, result.output
