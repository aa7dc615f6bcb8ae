"""The examples the docs pages show (examples/resources/TYPE/resource.tf,
examples/data-sources/TYPE/data-source.tf), planned by the current host
against zelt-sim with the demo's fixtures, which hold what they name.

One configuration holds them all, each example a module of its own named
after its folder, under examples/provider/provider.tf: one init and one
plan for every example, and an error names the example's file."""

import json
import shutil
from pathlib import Path

import pytest

from hosthelper import Simulator

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
KINDS = {"resources": ("resource.tf", "resource", "managed"),
         "data-sources": ("data-source.tf", "data", "data")}
# A child module names the providers it uses; the configuration is the
# root's (examples/provider/provider.tf).
MODULE_PROVIDERS = 'terraform {\n  required_providers {\n    zelt = { source = "zelt/zelt" }\n  }\n}\n'


def examples():
    """(module name, folder relative to examples/, its type, its mode) of every example."""
    found = []
    for kind, (file_name, prefix, mode) in KINDS.items():
        for path in sorted((EXAMPLES / kind).glob(f"*/{file_name}")):
            found.append((f"{prefix}_{path.parent.name}", path.parent.relative_to(EXAMPLES), path.parent.name, mode))
    return found


def planned_types(module):
    """{(module address, mode, type)} of a module of `show -json` and its children."""
    out = {(module.get("address", ""), r["mode"], r["type"]) for r in module.get("resources", [])}
    for child in module.get("child_modules", []):
        out |= planned_types(child)
    return out


def test_every_example_plans(zelt_workspace, tmp_path, host_version):
    if host_version != "current":
        pytest.skip("one host plans the examples: the current one")
    found = examples()
    assert len(found) >= 25, found
    fixtures = json.loads((EXAMPLES / "sim" / "fixtures.json").read_text())
    home = tmp_path / "home"
    home.mkdir()
    with Simulator(tmp_path / "sim", fixtures=fixtures) as sim:
        ws = zelt_workspace(env=sim.account_env(fixtures["accounts"][0], home))
        modules = []
        for name, folder, _, _ in found:
            shutil.copytree(EXAMPLES / folder, ws.dir / "examples" / folder, ignore=shutil.ignore_patterns("import.sh"))
            (ws.dir / "examples" / folder / "providers.tf").write_text(MODULE_PROVIDERS)
            modules.append(f'module "{name}" {{\n  source = "./examples/{folder.as_posix()}"\n}}\n')
        ws.write((EXAMPLES / "provider" / "provider.tf").read_text() + "\n" + "\n".join(modules))
        ws.init()
        plan = ws.plan("-out=examples.tfplan")
        assert plan.returncode == 0, plan.output
        shown = json.loads(ws.run("show", "-json", "examples.tfplan", check=True).stdout)

    # Each example plans the type it documents: its resources to be made,
    # its data sources read.
    planned = planned_types(shown["planned_values"]["root_module"])
    planned |= planned_types(shown.get("prior_state", {}).get("values", {}).get("root_module", {}))
    missing = [name for name, _, type_name, mode in found if (f"module.{name}", mode, type_name) not in planned]
    assert not missing, f"planned nothing of their own type: {missing}\n{plan.output}"
