"""Every type name of the provider in one configuration under the real host,
offline against zelt-sim in proxy mode: examples/complete (the other
examples as its modules) and a file that uses each deprecated name. It
applies, each deprecated name warns, the second plan is empty, and destroy
leaves the account as it was.

The provider runs on the real clock: every wait starts with its 10 s delay.
The simulator reaches each end state at the first poll (polls 0), and the
waits of the modules run side by side, so the apply costs a few delays."""

import json
import re
import shutil
from pathlib import Path

import hosthelper
from hosthelper import apply_ok, plans_nothing

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"

# Each deprecated name beside the objects of the examples: the legacy
# project is attached to the demo's Nexal network as well.
DEPRECATED_NAMES = hosthelper.PROVIDER_HEADER + """
data "zelt_publiccloud_regions" "old" {
  project_id = "demo-project"
}

data "zelt_publiccloud_region" "old" {
  project_id = "demo-project"
  name       = "GRA1"
}

resource "zelt_publiccloud_private_network" "old" {
  project_id = "demo-project"
  name       = "legacy"
  vlan_id    = 7
  regions    = ["GRA1"]
}

resource "zelt_publiccloud_private_network_subnet" "old" {
  project_id = "demo-project"
  network_id = zelt_publiccloud_private_network.old.id
  region     = "GRA1"
  network    = "10.7.0.0/24"
  start      = "10.7.0.10"
  end        = "10.7.0.200"
}

resource "zelt_publiccloud_user" "old" {
  project_id  = "demo-project"
  description = "legacy pipeline"
}

resource "zelt_nexal_publiccloud_attachment" "old" {
  nexal_id   = "pn-demo"
  project_id = "legacy-project"
}
"""


def type_names(module):
    """The type names of the resources and data sources recorded in a
    module of `show -json`, its child modules included."""
    names = {r["type"] for r in module.get("resources", [])}
    for child in module.get("child_modules", []):
        names |= type_names(child)
    return names


def managed_instances(module):
    """How many resource instances (data sources apart) a module of
    `show -json` records, its child modules included."""
    count = sum(1 for r in module.get("resources", []) if r["mode"] == "managed")
    return count + sum(managed_instances(child) for child in module.get("child_modules", []))


def account_objects(sim):
    """What the configuration adds to the simulated account."""
    state = sim.control("GET", "/_sim/state")
    return {
        "zones": {name: (z["records"], z["redirections"]) for name, z in state["zones"].items()},
        "reverses": state["ipBlocks"],
        "load balancers": {name: (s["farms"], s["servers"], s["frontends"], s["routes"], s["rules"])
                           for name, s in state["ipLoadbalancing"].items()},
        "cloud": {name: (p["networks"], p["users"]) for name, p in state["cloudProjects"].items()},
        "nexal": {name: n["cloudProjects"] for name, n in state["nexal"].items()},
    }


def test_every_type_name_applies_plans_clean_and_destroys(sim_workspace, tmp_path):
    fixtures = json.loads((EXAMPLES / "sim" / "fixtures.json").read_text())
    fixtures["settings"]["polls"] = 0
    fixtures["cloudProjects"].append({"id": "legacy-project"})
    # The modules' sources are the examples beside examples/complete.
    shutil.copytree(EXAMPLES, tmp_path / "examples", ignore=shutil.ignore_patterns(".terraform*"))
    with hosthelper.Simulator(tmp_path / "sim", fixtures=fixtures) as sim:
        before = account_objects(sim)
        ws = sim_workspace(sim, fixtures["accounts"][0], name="examples/complete",
                           files={"deprecated_names.tf": DEPRECATED_NAMES})
        result = apply_ok(ws)
        added = re.search(r"(\d+) added, 0 changed, 0 destroyed", result.stdout)
        assert added, result.stdout[-2000:]
        # Each object the configuration declares, made once.
        assert int(added.group(1)) == managed_instances(ws.state()["values"]["root_module"])
        output = " ".join(result.output.split())
        declared = {**hosthelper.declared_types()["data_sources"], **hosthelper.declared_types()["resources"]}
        for name, type_ in declared.items():
            if type_["deprecated"]:
                assert type_["deprecated"] in output, name
        recorded = type_names(ws.state()["values"]["root_module"])
        assert recorded == set(declared)
        assert sorted(sim.control("GET", "/_sim/state")["nexal"]["pn-demo"]["cloudProjects"]) == [
            "demo-project", "legacy-project"]
        outputs = json.loads(ws.run("output", "-json", check=True).stdout)
        assert outputs["nexal_attachment"]["value"] == "nexal_pn-demo-cloudproject_demo-project-attach"
        assert outputs["bank_account"]["value"] == {"id": "3001", "description": "Main account"}

        plans_nothing(ws)

        result = ws.destroy()
        assert result.returncode == 0, result.output
        assert ws.resources() == {}
        assert account_objects(sim) == before
