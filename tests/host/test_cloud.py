"""The public-cloud types under the real host, offline against zelt-sim in
proxy mode: a private network that waits through BUILDING, its subnet and a
user with its OpenStack settings (create, in-place update, clearing, refresh
after changes made outside, import by the new ids, replacement, destroy), the
user's password kept out of TRACE logs, the API's spelling of a range and
answers without the object's id, values refused at plan time, a network the
API fails to build left tainted, the region data sources, and the deprecated
names' warnings.

The provider runs on the real clock: each wait of a network or user starts
with its 10 s delay, so the scenarios keep their waits few and parallel."""

import json
from pathlib import Path

import pytest

import hosthelper
from hosthelper import Ref, apply_ok, plans_nothing, resource_block

ACCOUNT = {"applicationKey": "cloud-app-key", "applicationSecret": "cloud-app-secret",
           "consumerKey": "cloud-consumer-key"}
TENANT_ID, TENANT_NAME = "9f2c4e1ab37d", "4711"

FIXTURES = {
    "settings": {"polls": 1},
    "accounts": [ACCOUNT],
    "cloudProjects": [{
        "id": "p1", "tenantId": TENANT_ID, "tenantName": TENANT_NAME,
        "regions": [{"name": "GRA1", "continentCode": "EU", "datacenterLocation": "GRA",
                     "services": [{"name": "network", "status": "UP"}, {"name": "instance", "status": "DOWN"}]},
                    {"name": "BHS3", "continentCode": "NA", "datacenterLocation": "BHS"}],
    }],
}

NETWORKS = "/cloud/project/p1/network/private"
EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


@pytest.fixture
def ws(sim, sim_workspace):
    """conftest's workspace, with the project in the environment for the
    configurations that leave project_id out."""
    workspace = sim_workspace(sim, ACCOUNT)
    workspace.env["ZELT_PROJECT_ID"] = "p1"
    return workspace


def data(kind, label, **attributes):
    """A data block, its attributes written as JSON values."""
    lines = "".join(f"  {key} = {json.dumps(value)}\n" for key, value in attributes.items())
    return f'data "{kind}" "{label}" {{\n{lines}}}\n'


def network(label="net", type_="zelt_cloud_network_private", **attributes):
    return resource_block(type_, label, attributes)


def subnet(label="sub", type_="zelt_cloud_network_private_subnet", network_ref="zelt_cloud_network_private.net",
           **attributes):
    attributes = {"network_id": Ref(f"{network_ref}.id"), "region": "GRA1", "start": "10.0.0.2",
                  "end": "10.0.0.100", "network": "10.0.0.0/24", **attributes}
    return resource_block(type_, label, attributes)


def user(label="ci", type_="zelt_cloud_user", **attributes):
    return resource_block(type_, label, attributes)


@pytest.mark.current_host_only("examples/complete applies, plans clean and destroys every cloud type on every host, where the other cloud tests here run too")
def test_network_subnet_and_user_lifecycle(ws, sim):
    config = {
        "net": dict(name="backend", regions=["GRA1"]),
        "sub": dict(dhcp=True),
        "ci": dict(project_id="p1", description="ci runner"),
    }

    def write(extra=""):
        ws.write(network(**config["net"]) + subnet(**config["sub"]) + user(**config["ci"]) + extra)

    # The whole first apply at TRACE: the password must not show anywhere.
    write('output "rc" {\n  value = zelt_cloud_user.ci.openstack_rc\n}\n')
    ws.env["TF_LOG"] = "TRACE"
    result = apply_ok(ws)
    del ws.env["TF_LOG"]
    resources = ws.resources()
    net = resources["zelt_cloud_network_private.net"]["values"]
    sub = resources["zelt_cloud_network_private_subnet.sub"]["values"]
    ci = resources["zelt_cloud_user.ci"]["values"]
    password = ci["password"]
    assert len(password) == 32
    assert password not in result.output
    assert '"password": "***"' in result.output  # the creation answer was logged, masked
    assert "[DEBUG] Pending Private Network: Id: " + net["id"] + ", Status: BUILDING" in result.output
    assert "[DEBUG] Pending Private Network: Id: " + net["id"] + ", Status: ACTIVE" in result.output
    made = sim.calls("/cloud")
    assert f'POST {NETWORKS} {{"serviceName":"p1","vlanId":0,"name":"backend","regions":["GRA1"]}}' in made
    # The subnet came once the network's wait had seen BUILDING, then ACTIVE.
    subnet_post = next(i for i, c in enumerate(made) if c.startswith(f"POST {NETWORKS}/{net['id']}/subnet"))
    assert made[:subnet_post].count(f"GET {NETWORKS}/{net['id']}") == 2
    assert made[subnet_post] == (f'POST {NETWORKS}/{net["id"]}/subnet {{"serviceName":"p1","networkId":"{net["id"]}",'
                                 '"dhcp":true,"noGateway":false,"start":"10.0.0.2","end":"10.0.0.100",'
                                 '"network":"10.0.0.0/24","region":"GRA1"}')
    assert 'POST /cloud/project/p1/user {"serviceName":"p1","description":"ci runner"}' in made
    assert f"GET /cloud/project/p1/user/{ci['id']}/openrc?region=to_be_overriden" in made
    outputs = json.loads(ws.run("output", "-json", check=True).stdout)
    # The user name whole, "-" and all: credentials built from it work.
    assert ci["username"].startswith("user-")
    assert outputs["rc"]["value"] == {"OS_AUTH_URL": "https://auth.cloud.zelt.com/v3/", "OS_TENANT_ID": TENANT_ID,
                                      "OS_TENANT_NAME": TENANT_NAME, "OS_USERNAME": ci["username"]}
    plans_nothing(ws)
    assert ws.refresh().returncode == 0
    refreshed = ws.resources()["zelt_cloud_network_private.net"]["values"]
    assert (refreshed["status"], refreshed["type"], refreshed["vlan_id"]) == ("ACTIVE", "private", 0)
    assert ws.resources()["zelt_cloud_user.ci"]["values"]["password"] == password

    # A new name is changed in place: one PUT, no wait.
    seen = len(sim.journal())
    config["net"]["name"] = "frontend"
    write()
    result = apply_ok(ws)
    assert "0 added, 1 changed, 0 destroyed" in result.stdout
    assert sim.calls("/cloud", seen)[-2:] == [f'PUT {NETWORKS}/{net["id"]} {{"name":"frontend"}}',
                                     f"GET {NETWORKS}/{net['id']}"]

    # Clearing dhcp replaces the subnet with one without it; then nothing to do.
    del config["sub"]["dhcp"]
    write()
    result = apply_ok(ws)
    assert "1 added, 0 changed, 1 destroyed" in result.stdout
    sub = ws.resources()["zelt_cloud_network_private_subnet.sub"]["values"]
    assert sub["dhcp"] is False
    plans_nothing(ws)

    # What the API refuses reaches the user, and nothing is recorded for it.
    ws.write(network(**config["net"]) + subnet(**config["sub"]) + user(**config["ci"])
             + subnet("bad", region="BHS3"))
    result = ws.apply()
    assert result.returncode != 0
    assert f"calling {NETWORKS}/{net['id']}/subnet with params PCPNSCreateOpts[projectId: p1" in result.output
    assert "Invalid parameter region: the network is not in BHS3" in result.output
    assert "zelt_cloud_network_private_subnet.bad" not in ws.resources()
    write()

    # Changes behind the host's back: a rename shows at the next refresh; a
    # subnet and a user that are gone are planned anew.
    sim.api(ACCOUNT, "PUT", f"{NETWORKS}/{net['id']}", {"name": "renamed"})
    assert ws.refresh().returncode == 0
    assert ws.resources()["zelt_cloud_network_private.net"]["values"]["name"] == "renamed"
    sim.api(ACCOUNT, "DELETE", f"{NETWORKS}/{net['id']}/subnet/{sub['id']}")
    fault = sim.control("POST", "/_sim/faults", {"kind": "status", "method": "GET", "status": 404,
                                                  "path": f"/cloud/project/p1/user/{ci['id']}"})
    result = ws.plan()
    assert result.returncode == 0, result.output
    assert "2 to add, 1 to change, 0 to destroy" in result.stdout
    sim.control("DELETE", f"/_sim/faults/{fault['ids'][0]}")
    result = apply_ok(ws)
    assert "1 added, 1 changed, 0 destroyed" in result.stdout
    sub = ws.resources()["zelt_cloud_network_private_subnet.sub"]["values"]

    # Imported by their ids: the same objects, nothing to change.
    for address in ("zelt_cloud_network_private.net", "zelt_cloud_network_private_subnet.sub", "zelt_cloud_user.ci"):
        ws.run("state", "rm", address, check=True)
    result = ws.import_("zelt_cloud_user.ci", ci["id"])
    assert result.returncode != 0
    assert f'Import Id "{ci["id"]}" is not PROJECT/USER formatted' in result.output
    for address, import_id in (("zelt_cloud_network_private.net", f"p1/{net['id']}"),
                               ("zelt_cloud_network_private_subnet.sub", f"p1/{net['id']}/{sub['id']}"),
                               ("zelt_cloud_user.ci", f"p1/{ci['id']}")):
        result = ws.import_(address, import_id)
        assert result.returncode == 0, result.output
    imported = ws.resources()
    assert imported["zelt_cloud_network_private_subnet.sub"]["values"]["id"] == sub["id"]
    assert imported["zelt_cloud_user.ci"]["values"]["id"] == ci["id"]
    assert imported["zelt_cloud_user.ci"]["values"]["password"] in (None, "")  # shown only at creation
    plans_nothing(ws)

    # A new VLAN replaces the network, and with it the subnet that names it.
    config["net"]["vlan_id"] = 7
    write()
    result = apply_ok(ws)
    assert "2 added, 0 changed, 2 destroyed" in result.stdout
    replaced = ws.resources()["zelt_cloud_network_private.net"]["values"]
    assert replaced["id"] != net["id"] and replaced["id"].endswith("_7")
    plans_nothing(ws)

    seen = len(sim.journal())
    result = ws.destroy()
    assert result.returncode == 0, result.output
    gone = sim.calls("/cloud", seen)
    for call in (f"DELETE {NETWORKS}/{replaced['id']}", f"DELETE /cloud/project/p1/user/{ci['id']}"):
        assert call in gone
    assert ws.resources() == {}


@pytest.mark.current_host_only("how the provider reads the API's answers; the other cloud tests here run on every host")
def test_api_spelling_and_answers_without_the_id(ws, sim):
    """A subnet whose range has host bits set plans clean against the API's
    canonical answer; a read answered without the object's id is an error
    that keeps the state, never a new id or a dropped object."""
    sim.control("PUT", "/_sim/settings", {"polls": 0})
    ws.write(network(name="spelt") + subnet(network="10.0.0.5/24")
             + user(description="kept"))
    apply_ok(ws)
    assert ws.refresh().returncode == 0
    sub = ws.resources()["zelt_cloud_network_private_subnet.sub"]["values"]
    assert (sub["network"], sub["cidr"], sub["ip_pools"][0]["network"]) == ("10.0.0.5/24", "10.0.0.0/24",
                                                                              "10.0.0.0/24")
    plans_nothing(ws)

    before = {address: r["values"]["id"] for address, r in ws.resources().items()}
    net_id = before["zelt_cloud_network_private.net"]
    user_id = before["zelt_cloud_user.ci"]
    # The subnet's read waits for its network's: its fault goes second.
    rounds = ([({"method": "GET", "path": f"{NETWORKS}/{net_id}", "body": "{}"},
                f'the answer names no private network id instead of "{net_id}"'),
               ({"method": "GET", "path": f"/cloud/project/p1/user/{user_id}", "body": "null"},
                f'the answer names no user id instead of "{user_id}"')],
              [({"method": "GET", "path": f"{NETWORKS}/{net_id}/subnet", "body": "null"},
                "the answer holds no list of subnets")])
    for faults in rounds:
        sim.control("POST", "/_sim/faults", [dict(rule, kind="malformed") for rule, _ in faults])
        result = ws.refresh()
        assert result.returncode != 0
        for _, text in faults:
            assert text in result.output, text
        assert {address: r["values"]["id"] for address, r in ws.resources().items()} == before
        sim.control("DELETE", "/_sim/faults")
    plans_nothing(ws)


def test_values_the_api_always_refuses_fail_the_plan(ws):
    ws.write(network(name="n", vlan_id=4096)
             # Not under that network: the host checks no block below one that failed.
             + subnet(network_id="pn-1", network="10.0.0.0/33", start="10.0.0.256"))
    result = ws.plan()
    assert result.returncode != 0
    for text in ('"vlan_id" must be a VLAN id from 0 (none) to 4095, not 4096', "vlan_id = 4096",
                 '"network" is not a valid network value', 'network = "10.0.0.0/33"',
                 '"start" must be a valid IP', 'start = "10.0.0.256"'):
        assert text in result.output, text
    assert ws.resources() == {}


def test_network_that_fails_to_build_is_left_tainted(ws, sim):
    """The simulator answers a failed state rather than keeping the network
    in BUILDING for the wait's ten minutes."""
    sim.control("POST", "/_sim/faults", {"kind": "stuck", "state": "ERROR", "method": "GET",
                                          "path": f"{NETWORKS}/*", "times": 1})
    ws.write(network(name="doomed"))
    result = ws.apply()
    assert result.returncode != 0
    assert ("waiting for private network (projectId: p1, vlanId:0, name: doomed, regions: []): "
            "unexpected state 'ERROR', wanted target 'ACTIVE'") in result.output
    recorded = ws.resources()["zelt_cloud_network_private.net"]
    assert recorded["values"]["id"].startswith("pn-")
    result = ws.plan()
    # Terraform says "so must be replaced", OpenTofu "so it must be replaced".
    assert "zelt_cloud_network_private.net is tainted, so" in result.stdout
    assert "1 to add, 0 to change, 1 to destroy" in result.stdout


def test_regions_and_deprecated_names(ws, sim):
    ws.write(data("zelt_cloud_regions", "all")
             + data("zelt_cloud_region", "gra", name="GRA1")
             + data("zelt_publiccloud_regions", "old_all")
             + data("zelt_publiccloud_region", "old_gra", name="GRA1")
             + network("old", "zelt_publiccloud_private_network", name="legacy")
             + subnet("old", "zelt_publiccloud_private_network_subnet", "zelt_publiccloud_private_network.old")
             + user("old", "zelt_publiccloud_user")
             + 'output "names" {\n  value = data.zelt_cloud_regions.all.names\n}\n'
             + 'output "gra" {\n  value = data.zelt_publiccloud_region.old_gra\n}\n')
    result = ws.plan()
    assert result.returncode == 0, result.output
    for warning in ("Use zelt_cloud_network_private resource instead",
                    "Use zelt_cloud_network_private_subnet resource instead",
                    "Use zelt_cloud_user resource instead",
                    "Use zelt_cloud_region data source instead",
                    "Use zelt_cloud_regions data source instead"):
        assert warning in result.output, warning
    assert "3 to add" in result.stdout

    ws.write(data("zelt_cloud_regions", "all")
             + data("zelt_publiccloud_region", "old_gra", name="GRA1")
             + 'output "names" {\n  value = data.zelt_cloud_regions.all.names\n}\n'
             + 'output "gra" {\n  value = data.zelt_publiccloud_region.old_gra\n}\n')
    apply_ok(ws)
    outputs = json.loads(ws.run("output", "-json", check=True).stdout)
    assert sorted(outputs["names"]["value"]) == ["BHS3", "GRA1"]
    gra = outputs["gra"]["value"]
    assert (gra["id"], gra["continent_code"], gra["continentCode"], gra["datacenter_location"]) == (
        "p1_GRA1", "EU", "EU", "GRA")
    assert sorted((s["name"], s["status"]) for s in gra["services"]) == [("instance", "DOWN"), ("network", "UP")]

    ws.write(data("zelt_cloud_region", "nowhere", name="XX1"))
    result = ws.plan()
    assert result.returncode != 0
    assert "Error calling /cloud/project/p1/region/XX1:" in result.output


@pytest.mark.current_host_only("examples/complete applies this example on every host")
def test_the_cloud_example_runs(sim_workspace, tmp_path):
    """examples/cloud against the demo's fixtures, as a user would run it."""
    fixtures = json.loads((EXAMPLES / "sim" / "fixtures.json").read_text())
    with hosthelper.Simulator(tmp_path / "demo-sim", fixtures=fixtures) as sim:
        files = {part.name: part.read_text() for part in sorted((EXAMPLES / "cloud").glob("*.tf"))}
        ws = sim_workspace(sim, fixtures["accounts"][0], files=files)
        result = apply_ok(ws)
        assert "3 added, 0 changed, 0 destroyed" in result.stdout
        outputs = json.loads(ws.run("output", "-json", check=True).stdout)
        assert sorted(outputs["regions"]["value"]) == ["BHS3", "GRA1"]
        assert set(outputs["openstack"]["value"]) == {"OS_AUTH_URL", "OS_TENANT_ID", "OS_TENANT_NAME", "OS_USERNAME"}
        assert outputs["password"]["sensitive"] is True
        plans_nothing(ws)
        result = ws.destroy()
        assert result.returncode == 0, result.output
        assert ws.resources() == {}
