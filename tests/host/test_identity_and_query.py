"""What hosts from Terraform 1.12 on keep beside each object, and `terraform
query`: every type that names an object imports by its identity and keeps
that identity in the state; a query lists records, farms, networks and users,
and the configuration it generates imports them with an empty plan after.
The objects are made through the API beforehand (no waits), then the host
takes them over. Terraform 1.15 ("current") only: the older hosts never ask
for identities or lists, and their suites run unchanged."""

import json

import pytest

import hosthelper

ACCOUNT = {"applicationKey": "idq-application-key", "applicationSecret": "idq-application-secret",
           "consumerKey": "idq-consumer-key"}
SERVICE = "lb-idq"
FIXTURES = {
    "settings": {"polls": 0},
    "accounts": [ACCOUNT],
    "zones": [{"name": "example.org", "records": [
        {"id": 12, "fieldType": "A", "subDomain": "www", "target": "192.0.2.1", "ttl": 600},
        {"id": 13, "fieldType": "TXT", "subDomain": "", "target": "\"v=spf1 -all\"", "ttl": 0}],
        "redirections": [{"id": 21, "subDomain": "old", "target": "https://www.example.org/",
                          "type": "visiblePermanent", "description": "", "keywords": "", "title": ""}]}],
    "ipBlocks": [{"block": "192.0.2.0/24", "reverses": [{"ipReverse": "192.0.2.10", "reverse": "www.example.org."}]}],
    "ipLoadbalancing": [{"serviceName": SERVICE, "displayName": "idq", "zone": ["gra"], "state": "ok",
                         "offer": "iplb-lb1", "ipLoadbalancing": "198.51.100.20"}],
    "cloudProjects": [{"id": "p1", "regions": [{"name": "GRA1", "continentCode": "EU",
                                                "datacenterLocation": "GRA"}]}],
    "nexal": [{"name": "pn-1", "cloudProjects": ["p1"]}],
}


def make_objects(sim):
    """The objects that have no fixture form, made as another client would;
    the identity of one object of each type, by type."""
    api = lambda method, path, body=None: sim.api(ACCOUNT, method, path, body)
    lb = f"/ipLoadbalancing/{SERVICE}"
    farm = api("POST", lb + "/tcp/farm", {"zone": "gra", "port": 80, "balance": "roundrobin",
                                          "displayName": "web"})["farmId"]
    server = api("POST", f"{lb}/tcp/farm/{farm}/server", {"address": "192.0.2.20", "port": 8080,
                                                          "status": "active", "displayName": "s1"})["serverId"]
    frontend = api("POST", lb + "/tcp/frontend", {"zone": "gra", "port": "80", "displayName": "front",
                                                  "defaultFarmId": farm})["frontendId"]
    route = api("POST", lb + "/http/route", {"displayName": "deny", "weight": 1,
                                             "action": {"type": "reject", "status": 403}})["routeId"]
    rule = api("POST", f"{lb}/http/route/{route}/rule", {"field": "host", "match": "is",
                                                         "pattern": "example.org", "displayName": "h"})["ruleId"]
    network = api("POST", "/cloud/project/p1/network/private", {"name": "net", "vlanId": 7,
                                                                 "regions": ["GRA1"]})["id"]
    api("GET", f"/cloud/project/p1/network/private/{network}")  # built at its first look
    subnet = api("POST", f"/cloud/project/p1/network/private/{network}/subnet",
                 {"network": "10.0.0.0/24", "start": "10.0.0.10", "end": "10.0.0.100", "region": "GRA1",
                  "dhcp": False, "noGateway": False})["id"]
    user = api("POST", "/cloud/project/p1/user", {"description": "ci"})["id"]
    api("GET", f"/cloud/project/p1/user/{user}")
    return {
        "zelt_domain_zone_record": {"zone": "example.org", "id": "12"},
        "zelt_domain_zone_redirection": {"zone": "example.org", "id": "21"},
        "zelt_ip_reverse": {"ip": "192.0.2.0/24", "ipreverse": "192.0.2.10"},
        "zelt_iploadbalancing_tcp_farm": {"service_name": SERVICE, "id": str(farm)},
        "zelt_iploadbalancing_tcp_farm_server": {"service_name": SERVICE, "farm_id": farm, "id": str(server)},
        "zelt_iploadbalancing_tcp_frontend": {"service_name": SERVICE, "id": str(frontend)},
        "zelt_iploadbalancing_http_route": {"service_name": SERVICE, "id": str(route)},
        "zelt_iploadbalancing_http_route_rule": {"service_name": SERVICE, "route_id": str(route), "id": str(rule)},
        "zelt_cloud_network_private": {"project_id": "p1", "id": network},
        "zelt_cloud_network_private_subnet": {"project_id": "p1", "network_id": network, "id": subnet},
        "zelt_cloud_user": {"project_id": "p1", "id": str(user)},
        "zelt_nexal_cloudproject": {"project_id": "p1", "nexal_id": "pn-1"},
    }


def hcl_object(values):
    return "{ " + ", ".join(f"{k} = {json.dumps(v)}" for k, v in values.items()) + " }"


def raw_state(ws):
    state = json.loads((ws.dir / "terraform.tfstate").read_text())
    return {f'{r["type"]}.{r["name"]}': r["instances"][0] for r in state["resources"] if r["mode"] == "managed"}


@pytest.fixture(scope="module")
def world(request, tmp_path_factory):
    """The simulator with the objects made, and a workspace maker, for the
    current host only."""
    if "current" not in (request.config.getoption("host") or hosthelper.HOST_VERSIONS):
        pytest.skip("identities and `terraform query`: shown on Terraform 1.15 (current)")
    root = tmp_path_factory.mktemp("identity")
    with hosthelper.Simulator(root / "sim", fixtures=FIXTURES) as sim:
        identities = make_objects(sim)

        def workspace(name):
            home = root / f"{name}-home"
            home.mkdir()
            return hosthelper.Workspace(root / name, "current",
                                        {"zelt/zelt": hosthelper.provider_binary("zelt/zelt")},
                                        env=sim.account_env(ACCOUNT, home))
        yield sim, identities, workspace


@pytest.fixture(scope="module")
def imported(world):
    """One workspace that imports one object of every type by its identity,
    with the configuration the host generates: one plan and one apply."""
    _, identities, workspace = world
    ws = workspace("imported")
    ws.write(hosthelper.PROVIDER_HEADER + "".join(
        f"import {{\n  to       = {kind}.x\n  identity = {hcl_object(identity)}\n}}\n"
        for kind, identity in identities.items()))
    ws.init()
    planned = ws.plan("-generate-config-out=generated.tf")
    assert planned.returncode == 0, planned.output
    applied = hosthelper.apply_ok(ws)
    assert f"{len(identities)} imported, 0 added, 0 changed, 0 destroyed" in applied.stdout, applied.output
    return ws


# Every type that names an object; the refresh is an action and has none.
KINDS = ["zelt_domain_zone_record", "zelt_domain_zone_redirection", "zelt_ip_reverse",
         "zelt_iploadbalancing_tcp_farm", "zelt_iploadbalancing_tcp_farm_server",
         "zelt_iploadbalancing_tcp_frontend", "zelt_iploadbalancing_http_route",
         "zelt_iploadbalancing_http_route_rule", "zelt_cloud_network_private",
         "zelt_cloud_network_private_subnet", "zelt_cloud_user", "zelt_nexal_cloudproject"]


@pytest.mark.parametrize("kind", KINDS)
def test_identity_import_keeps_the_identity(world, imported, kind):
    identity = world[1][kind]
    instance = raw_state(imported)[f"{kind}.x"]
    assert instance["identity"] == identity
    for name, value in identity.items():
        if name != "id":
            assert instance["attributes"][name] == value, name
    if "id" in identity:
        assert instance["attributes"]["id"] == identity["id"]


def test_identity_imports_plan_nothing_after(imported):
    hosthelper.plans_nothing(imported)


def test_query_lists_and_its_generated_configuration_imports(world):
    sim, identities, workspace = world
    ws = workspace("query")
    ws.write(hosthelper.PROVIDER_HEADER)
    ws.write(f"""
list "zelt_domain_zone_record" "a" {{
  provider = zelt
  config {{
    zone      = "example.org"
    fieldtype = "A"
  }}
}}
list "zelt_iploadbalancing_tcp_farm" "farms" {{
  provider = zelt
  config {{
    service_name = "{SERVICE}"
  }}
}}
list "zelt_cloud_network_private" "networks" {{
  provider = zelt
  config {{
    project_id = "p1"
  }}
}}
list "zelt_cloud_user" "users" {{
  provider = zelt
  config {{
    project_id = "p1"
  }}
}}
""", name="all.tfquery.hcl")
    ws.init()
    listed = ws.run("query", "-no-color", check=True)
    rows = sorted(" ".join(line.split()) for line in listed.stdout.splitlines() if line.startswith("list."))
    farm = identities["zelt_iploadbalancing_tcp_farm"]["id"]
    network = identities["zelt_cloud_network_private"]["id"]
    user = identities["zelt_cloud_user"]["id"]
    assert rows == sorted([
        "list.zelt_domain_zone_record.a id=12,zone=example.org www.example.org A 192.0.2.1",
        f"list.zelt_iploadbalancing_tcp_farm.farms id={farm},service_name={SERVICE} farm {farm} web (tcp, gra)",
        f"list.zelt_cloud_network_private.networks id={network},project_id=p1 network {network} net (vlan 7, ACTIVE)",
        f"list.zelt_cloud_user.users id={user},project_id=p1 user {user} "
        + [u for u in sim.api(ACCOUNT, "GET", "/cloud/project/p1/user") if str(u["id"]) == user][0]["username"]
        + " (ok)",
    ]), listed.output

    ws.run("query", "-no-color", "-generate-config-out=generated.tf", check=True)
    assert (ws.dir / "generated.tf").read_text().count("import {") == 4
    (ws.dir / "all.tfquery.hcl").unlink()
    applied = hosthelper.apply_ok(ws)
    assert "4 imported, 0 added, 0 changed, 0 destroyed" in applied.stdout, applied.output
    hosthelper.plans_nothing(ws)

    # An API error reaches the user as a diagnostic of the listing.
    ws.write('list "zelt_cloud_user" "none" {\n  provider = zelt\n  config {\n    project_id = "nope"\n  }\n}\n',
             name="none.tfquery.hcl")
    failed = ws.run("query", "-no-color")
    assert failed.returncode != 0
    assert "Error listing /cloud/project/nope/user" in failed.output, failed.output
