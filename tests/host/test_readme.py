"""README.md's development-override instructions, as written, on every host:
its CLI configuration block with the two paths filled in, after
`make install`, then `init` and `plan`."""

import os
import re
import subprocess
from pathlib import Path

import hosthelper
from test_install_and_debug import ACCOUNT, CONFIG, FIXTURES

import pytest

pytestmark = pytest.mark.skipif(not os.environ.get("ZELT_SIM"), reason="zelt-sim is not built")

REPO = Path(__file__).resolve().parents[2]


def readme_dev_override_block():
    readme = (REPO / "README.md").read_text()
    match = re.search(r"<!-- dev-overrides:.*?-->\n```hcl\n(.*?)```", readme, re.DOTALL)
    assert match, "README.md lost its dev-overrides block"
    return match.group(1)


def test_readme_dev_overrides_work_as_written(host_version, tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    binary = hosthelper.provider_binary("zelt/zelt")
    subprocess.run([REPO / "scripts" / "install-provider", binary], env=dict(os.environ, HOME=str(home)),
                   check=True, capture_output=True)
    build = str(Path(binary).parent)
    config = readme_dev_override_block().replace("/path/to/terraform-provider-zelt/build", build) \
                                        .replace("/home/you", str(home))
    (tmp_path / "zelt-dev.tfrc").write_text(config)

    with hosthelper.Simulator(tmp_path / "sim", fixtures=FIXTURES) as sim:
        ws = hosthelper.Workspace(tmp_path / "ws", host_version, None,
                                  env=dict(sim.account_env(ACCOUNT, home), TF_CLI_CONFIG_FILE=str(tmp_path / "zelt-dev.tfrc")))
        ws.write(CONFIG)
        ws.init()
        plan = ws.plan(check=True)
    assert f"zelt/zelt in {build}" in plan.output, plan.output
    assert "1 to add" in plan.stdout, plan.output
