"""The load balancer's TCP side under the real host, offline against zelt-sim
in proxy mode: the service lookup, farms, farm servers and frontends
(create, in-place update, clearing optional values, replacement, changes and
deletions behind the host's back, destroy, API errors), and the
quickstart's load balancer (examples/quickstart/iploadbalancing.tf)."""

from pathlib import Path

from hosthelper import Ref, apply_ok, plans_nothing, values
from hosthelper import resource_block as block

ACCOUNT = {"applicationKey": "lb-app-key", "applicationSecret": "lb-app-secret",
           "consumerKey": "lb-consumer-key"}
SERVICE = "loadbalancer-demo01"

FIXTURES = {
    "accounts": [ACCOUNT],
    "ipLoadbalancing": [
        {"serviceName": SERVICE, "displayName": "demo", "zone": ["gra"], "offer": "iplb-lb1", "state": "ok",
         "ipLoadbalancing": "198.51.100.20", "ipv4": "198.51.100.20", "metricsToken": "lb-metrics-token",
         "orderableZone": [{"name": "rbx", "plan_code": "iplb-zone-lb1-rbx"}]},
        # Also in gra: only a lookup by the whole set of zones tells them apart.
        {"serviceName": "loadbalancer-wide", "zone": ["rbx", "gra"], "offer": "iplb-lb1", "state": "ok",
         "ipLoadbalancing": "198.51.100.30"},
    ],
}

QUICKSTART = Path(__file__).resolve().parents[2] / "examples" / "quickstart"
# The provider, its variables and the load balancer, without the other families.
EXAMPLE = ("main.tf", "variables.tf", "iploadbalancing.tf")


def calls(sim, since=0):
    return sim.calls("/ipLoadbalancing", since)


def test_example_survives_a_farm_deleted_behind_the_hosts_back(sim_workspace, sim):
    ws = sim_workspace(sim, ACCOUNT, files={name: (QUICKSTART / name).read_text() for name in EXAMPLE})
    apply_ok(ws)
    assert values(ws, "data.zelt_iploadbalancing.lb")["service_name"] == SERVICE
    farm = values(ws, "zelt_iploadbalancing_tcp_farm.web")
    frontend = values(ws, "zelt_iploadbalancing_tcp_frontend.public")
    assert frontend["default_farm_id"] == int(farm["id"])
    made = calls(sim)
    assert (f'POST /ipLoadbalancing/{SERVICE}/tcp/farm {{"zone":"gra","port":8080,"balance":"roundrobin",'
            '"probe":{"match":"status","interval":60,"pattern":"200","url":"/health","method":"GET",'
            '"type":"http"},"displayName":"web"}') in made
    servers = sorted(c for c in made if c.startswith(f"POST /ipLoadbalancing/{SERVICE}/tcp/farm/"))
    assert servers == [
        f'POST /ipLoadbalancing/{SERVICE}/tcp/farm/{farm["id"]}/server {{"displayName":"web-1",'
        '"address":"192.0.2.11","port":0,"proxyProtocolVersion":null,"chain":null,"weight":1,"probe":true,'
        '"ssl":false,"backup":false,"status":"active"}',
        f'POST /ipLoadbalancing/{SERVICE}/tcp/farm/{farm["id"]}/server {{"displayName":"web-2",'
        '"address":"192.0.2.12","port":0,"proxyProtocolVersion":null,"chain":null,"weight":1,"probe":true,'
        '"ssl":false,"backup":true,"status":"active"}',
    ]
    assert plans_nothing(ws)

    # Deleted by another client: its servers go with it, and the plan builds
    # all three again and points the frontend at the new farm.
    sim.api(ACCOUNT, "DELETE", f"/ipLoadbalancing/{SERVICE}/tcp/farm/{farm['id']}")
    result = ws.plan()
    assert result.returncode == 0, result.output
    assert "3 to add, 1 to change, 0 to destroy" in result.stdout
    apply_ok(ws)
    again = values(ws, "zelt_iploadbalancing_tcp_farm.web")
    assert again["id"] != farm["id"]
    assert values(ws, "zelt_iploadbalancing_tcp_frontend.public")["default_farm_id"] == int(again["id"])
    assert values(ws, "zelt_iploadbalancing_tcp_frontend.public")["id"] == frontend["id"]
    assert plans_nothing(ws)

    result = ws.destroy()
    assert result.returncode == 0, result.output
    assert ws.resources() == {}
    left = sim.control("GET", "/_sim/state")["ipLoadbalancing"][SERVICE]
    assert (left["farms"], left["frontends"]) == ([], [])


def farm_config(**attributes):
    nested = attributes.pop("probe", "")
    return block("zelt_iploadbalancing_tcp_farm", "web",
                 {"service_name": SERVICE, "zone": "gra", **attributes}, nested)


PROBE = '  probe {\n    type = "tcp"\n    interval = 45\n  }\n'


def test_farm_lifecycle(sim_workspace, sim):
    ws = sim_workspace(sim, ACCOUNT)
    ws.write(farm_config(display_name="web", port=8080, balance="first", probe=PROBE))
    apply_ok(ws)
    farm = values(ws, "zelt_iploadbalancing_tcp_farm.web")
    path = f"/ipLoadbalancing/{SERVICE}/tcp/farm/{farm['id']}"
    assert plans_nothing(ws)

    # In place: one PUT of every mutable value, the zone left out.
    seen = len(sim.journal())
    ws.write(farm_config(display_name="web2", port=8080, balance="first", probe=PROBE))
    assert "0 added, 1 changed, 0 destroyed" in apply_ok(ws).stdout
    assert values(ws, "zelt_iploadbalancing_tcp_farm.web")["id"] == farm["id"]
    assert (f'PUT {path} {{"port":8080,"balance":"first","probe":{{"interval":45,"type":"tcp"}},'
            '"displayName":"web2"}') in calls(sim, seen)

    # Removed values are cleared at the API, and stay cleared.
    seen = len(sim.journal())
    ws.write(farm_config(display_name="web2"))
    apply_ok(ws)
    assert f'PUT {path} {{"port":null,"balance":null,"probe":{{}},"displayName":"web2"}}' in calls(sim, seen)
    held = sim.api(ACCOUNT, "GET", path)
    assert (held["port"], held["balance"], held["probe"]) == (None, None, {})
    assert plans_nothing(ws)

    # Renamed by another client: the next plan names it back.
    sim.api(ACCOUNT, "PUT", path, {"displayName": "renamed"})
    result = ws.plan()
    assert "1 to change" in result.stdout, result.output

    # A new zone is a new farm.
    ws.write(farm_config(zone="all", display_name="web2"))
    assert "1 added, 0 changed, 1 destroyed" in apply_ok(ws).stdout
    assert values(ws, "zelt_iploadbalancing_tcp_farm.web")["id"] != farm["id"]

    result = ws.destroy()
    assert result.returncode == 0, result.output
    assert ws.resources() == {}


def test_servers_frontends_and_what_the_user_sees(sim_workspace, sim):
    def config(server, frontend):
        return (farm_config()
                + block("zelt_iploadbalancing_tcp_farm_server", "s",
                        {"service_name": SERVICE, "farm_id": Ref("zelt_iploadbalancing_tcp_farm.web.id"),
                         "status": "active", **server})
                + block("zelt_iploadbalancing_tcp_frontend", "f",
                        {"service_name": SERVICE, "port": "80",
                         "default_farm_id": Ref("zelt_iploadbalancing_tcp_farm.web.id"), **frontend}))

    full_server = {"address": "192.0.2.11", "display_name": "s1", "chain": "chain-1",
                   "proxy_protocol_version": "v2", "weight": 3}
    ws = sim_workspace(sim, ACCOUNT)
    ws.write(config(full_server, {"zone": "gra", "display_name": "public"}))
    apply_ok(ws)
    server = values(ws, "zelt_iploadbalancing_tcp_farm_server.s")
    frontend = values(ws, "zelt_iploadbalancing_tcp_frontend.f")
    farm_id = values(ws, "zelt_iploadbalancing_tcp_farm.web")["id"]
    server_path = f"/ipLoadbalancing/{SERVICE}/tcp/farm/{farm_id}/server/{server['id']}"
    frontend_path = f"/ipLoadbalancing/{SERVICE}/tcp/frontend/{frontend['id']}"
    assert plans_nothing(ws)

    # Cleared values go out as null and stay cleared; the frontend changes
    # zone in place.
    seen = len(sim.journal())
    ws.write(config({"address": "192.0.2.11", "weight": 3}, {"zone": "all"}))
    assert "0 added, 2 changed, 0 destroyed" in apply_ok(ws).stdout
    made = calls(sim, seen)
    assert (f'PUT {server_path} {{"displayName":null,"address":"192.0.2.11","port":0,"proxyProtocolVersion":null,'
            '"chain":null,"weight":3,"probe":false,"ssl":false,"backup":false,"status":"active"}') in made
    assert (f'PUT {frontend_path} {{"port":"80","zone":"all","defaultFarmId":{farm_id},"disabled":false,'
            '"ssl":false,"displayName":null}') in made
    assert values(ws, "zelt_iploadbalancing_tcp_frontend.f")["id"] == frontend["id"]
    assert plans_nothing(ws)

    # A server deleted by another client is planned anew; a new address is
    # a new server.
    sim.api(ACCOUNT, "DELETE", server_path)
    assert "1 to add, 0 to change, 0 to destroy" in ws.plan().stdout
    ws.write(config({"address": "192.0.2.12", "weight": 3}, {"zone": "all"}))
    apply_ok(ws)
    assert values(ws, "zelt_iploadbalancing_tcp_farm_server.s")["address"] == "192.0.2.12"

    # What the user sees: a bare address where a block belongs, at apply;
    # a server the API refuses.
    ws.write(config({"address": "192.0.2.12", "weight": 3}, {"zone": "all", "allowed_source": ["192.0.2.1"]}))
    result = ws.apply()
    assert result.returncode != 0
    assert "Error validating `allowed_source` value: Value 192.0.2.1 is not a valid IP block" in result.output
    # An IPv4-mapped address is an IPv4 address to the API, which answers it
    # dotted: the address stays as written and the plan settles.
    ws.write(config({"address": "::ffff:192.0.2.12", "weight": 3}, {"zone": "all"}))
    apply_ok(ws)
    server = values(ws, "zelt_iploadbalancing_tcp_farm_server.s")
    server_path = f"/ipLoadbalancing/{SERVICE}/tcp/farm/{farm_id}/server/{server['id']}"
    assert sim.api(ACCOUNT, "GET", server_path)["address"] == "192.0.2.12"
    assert server["address"] == "::ffff:192.0.2.12"
    assert plans_nothing(ws)

    # Values the API always refuses fail the plan, on the line that holds them.
    ws.write(config({"address": "::ffff:192.0.2.12", "weight": 3, "port": 70000},
                    {"zone": "all", "port": "8100-8000"}))
    result = ws.plan()
    assert result.returncode != 0
    assert "Value 70000 is not a port number: 1..65535, or 0 for none" in result.output
    assert "port = 70000" in result.output
    assert 'Value "8100-8000" is not a port (1..65535)' in result.output
    assert 'port = "8100-8000"' in result.output

    ws.write(config({"address": "::ffff:192.0.2.12", "weight": 3}, {"zone": "all"}))
    result = ws.destroy()
    assert result.returncode == 0, result.output
    assert ws.resources() == {}


def test_lookup_errors_reach_the_user(sim_workspace, sim):
    ws = sim_workspace(sim, ACCOUNT)
    ws.write('data "zelt_iploadbalancing" "lb" {\n  zone = ["sbg"]\n}\n')
    result = ws.plan()
    assert result.returncode != 0
    assert "Your query returned no results. Please change your search criteria and try again." in result.output

    ws.write('data "zelt_iploadbalancing" "lb" {\n  offer = "iplb-lb1"\n}\n')
    result = ws.plan()
    assert result.returncode != 0
    assert "Your query returned more than one result" in result.output

    ws.write(farm_config().replace(SERVICE, "not-mine"))
    result = ws.apply()
    assert result.returncode != 0
    assert "calling POST /ipLoadbalancing/not-mine/tcp/farm :" in result.output
    assert "Error 404:" in result.output
    assert ws.resources() == {}


def test_frontend_values_cleared_reach_the_api(sim_workspace, sim):
    def config(**frontend):
        return farm_config() + block("zelt_iploadbalancing_tcp_frontend", "f", {
            "service_name": SERVICE, "port": "443", "zone": "gra", **frontend})

    ws = sim_workspace(sim, ACCOUNT)
    farm = Ref("zelt_iploadbalancing_tcp_farm.web.id")
    ws.write(config(allowed_source=["192.0.2.0/24"], dedicated_ipfo=["203.0.113.8/29"], default_farm_id=farm,
                    default_ssl_id=4))
    apply_ok(ws)
    frontend = values(ws, "zelt_iploadbalancing_tcp_frontend.f")
    path = f"/ipLoadbalancing/{SERVICE}/tcp/frontend/{frontend['id']}"
    assert plans_nothing(ws)

    # Emptied lists and ids set to 0 go out cleared: the API no longer
    # restricts the sources, and the plan settles.
    seen = len(sim.journal())
    ws.write(config(allowed_source=[], dedicated_ipfo=[], default_farm_id=0, default_ssl_id=0))
    assert "0 added, 1 changed, 0 destroyed" in apply_ok(ws).stdout
    assert (f'PUT {path} {{"port":"443","zone":"gra","allowedSource":[],"dedicatedIpfo":[],"defaultFarmId":null,'
            '"defaultSslId":null,"disabled":false,"ssl":false}') in calls(sim, seen)
    held = sim.api(ACCOUNT, "GET", path)
    assert (held["allowedSource"], held["dedicatedIpfo"], held["defaultFarmId"], held["defaultSslId"]) == (
        [], [], None, None)
    assert plans_nothing(ws)

    # Left out, they are the service's to choose: nothing changes.
    ws.write(config())
    assert plans_nothing(ws)
