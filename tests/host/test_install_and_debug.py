"""How a user or a developer gets the provider to the host without a
registry: `make install` into the hosts' implied local mirror, and debug
mode, where the host attaches to a provider started by hand."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path

import pytest

import hosthelper

pytestmark = pytest.mark.skipif(not os.environ.get("ZELT_SIM"), reason="zelt-sim is not built")

REPO = Path(__file__).resolve().parents[2]
ACCOUNT = {"applicationKey": "dev-app-key", "applicationSecret": "dev-app-secret", "consumerKey": "dev-consumer-key"}
FIXTURES = {"accounts": [ACCOUNT], "zones": [{"name": "example.com", "nameServers": ["ns1.zelt.net"]}]}
CONFIG = """
terraform {
  required_providers {
    zelt = { source = "zelt/zelt" }
  }
}
provider "zelt" {
  endpoint = "zelt-eu"
}
data "zelt_domain_zone" "zone" {
  name = "example.com"
}
resource "zelt_domain_zone_record" "app" {
  zone      = data.zelt_domain_zone.zone.name
  subdomain = "app"
  fieldtype = "A"
  target    = "192.0.2.30"
}
"""


def test_make_install_puts_the_provider_where_the_host_finds_it(host_version, sim, tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    installed = subprocess.run([REPO / "scripts" / "install-provider", hosthelper.provider_binary("zelt/zelt")],
                               env=dict(os.environ, HOME=str(home)), capture_output=True, text=True, check=True)
    assert f'version = "{hosthelper.PROVIDER_VERSION}"' in installed.stdout
    assert 'source  = "zelt/zelt"' in installed.stdout

    # No CLI configuration and no mirror of the workspace's own: the host
    # searches its implied local mirror directory by itself.
    ws = hosthelper.Workspace(tmp_path / "ws", host_version, None, env=sim.account_env(ACCOUNT, home))
    ws.write(CONFIG.replace('source = "zelt/zelt"',
                            f'source = "zelt/zelt", version = "{hosthelper.PROVIDER_VERSION}"'))
    init = ws.init()
    assert f"zelt/zelt v{hosthelper.PROVIDER_VERSION}" in init.output, init.output
    plan = ws.plan(check=True)
    assert "1 to add" in plan.stdout, plan.output


class DebugProvider:
    """terraform-provider-zelt -debug, started as a developer would."""

    def __init__(self, env, socket_parent):
        self.process = subprocess.Popen([hosthelper.provider_binary("zelt/zelt"), "-debug"],
                                        env=dict(env, PLUGIN_UNIX_SOCKET_DIR=str(socket_parent)),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        # Everything up to the last value it prints, then its stop hint.
        self.announcement = ""
        while "Ctrl-C" not in self.announcement:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("debug provider ended:\n" + self.announcement + self.process.stderr.read())
            self.announcement += line

    def reattach_values(self):
        return re.findall(r"^\tTF_REATTACH_PROVIDERS='(.*)'$", self.announcement, re.MULTILINE)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        return self.process.wait(timeout=15)


def test_debug_mode_serves_host_runs_through_reattach(host_version, sim, tmp_path):
    home = tmp_path / "home"
    home.mkdir()
    # A socket path must stay short (108 bytes), shorter than tmp_path may be.
    socket_parent = Path(tempfile.mkdtemp(prefix="zelt-debug-"))
    provider = DebugProvider(sim.account_env(ACCOUNT, home), socket_parent)
    try:
        # One value per host registry, each in the host's exact format.
        socket = next(socket_parent.iterdir()) / "plugin.sock"
        values = provider.reattach_values()
        assert values == [
            f'{{"{registry}/zelt/zelt":{{"Protocol":"grpc","ProtocolVersion":5,"Pid":{provider.process.pid},'
            f'"Test":true,"Addr":{{"Network":"unix","String":"{socket}"}}}}}}'
            for registry in ("registry.terraform.io", "registry.opentofu.org")], provider.announcement
        value = next(v for v in values if f'"{hosthelper.REGISTRY[host_version]}/zelt/zelt"' in v)

        # The host runs no provider of its own: no mirror, nothing installed.
        ws = hosthelper.Workspace(tmp_path / "ws", host_version, None,
                                  env={"HOME": str(home), "TF_REATTACH_PROVIDERS": value})
        ws.write(CONFIG)
        ws.init()
        applied = ws.apply(check=True)
        assert "1 added" in applied.stdout, applied.output
        # A second host run against the same process: nothing left to do.
        again = ws.plan("-detailed-exitcode")
        assert again.returncode == 0, again.output
        ws.destroy(check=True)
    finally:
        status = provider.stop()
    left = list(socket_parent.iterdir())
    shutil.rmtree(socket_parent)
    assert status == 0, provider.process.stderr.read()
    assert not left, "the socket directory outlived the provider"
