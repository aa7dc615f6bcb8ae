"""The release archives (make dist), one per platform: each holds exactly one
static, stripped binary with LICENSE and NOTICES, and a host installs it from
a filesystem mirror and applies with it (the arm64 binary through qemu,
registered for arm64 programs by scripts/install-deps). Run with
--provider-archive (the linux_amd64 zip; the linux_arm64 one beside it); the
DNS scenarios run on the amd64 archive beside this file
(tests/host/CMakeLists.txt)."""

import re
import subprocess
import zipfile
from pathlib import Path

import pytest

import hosthelper
from hosthelper import apply_ok, plans_nothing

PLATFORMS = {"linux_amd64": "Advanced Micro Devices X86-64", "linux_arm64": "AArch64"}
BINARY = f"terraform-provider-zelt_v{hosthelper.PROVIDER_VERSION}"
ACCOUNT = {"applicationKey": "release-app-key", "applicationSecret": "release-app-secret",
           "consumerKey": "release-consumer-key"}
FIXTURES = {"accounts": [ACCOUNT], "zones": [{"name": "example.com"}]}
# Libraries every build links in, by the file the linker takes them from:
# NOTICES must name each, or it has lost a whole kind (the C library, the
# compiler's, the Debian packages', the libcurl built here).
LINKED = ["libc.a", "libstdc++.a", "libgcc.a", "libssl.a", "libcrypto.a", "libcurl.a", "libnghttp2.a",
          "libgrpc.a", "libgrpc++.a", "libprotobuf-lite.a", "libre2.a", "libcares.a", "libz.a", "libabsl_base.a"]


def readelf(option, path):
    return subprocess.run(["readelf", option, "-W", str(path)], check=True, capture_output=True, text=True).stdout


@pytest.mark.parametrize("platform", PLATFORMS)
def test_archive_holds_one_static_binary_and_its_licences(tmp_path, provider_archive, platform):
    with zipfile.ZipFile(hosthelper.release_archive(provider_archive, platform)) as zipped:
        assert sorted(zipped.namelist()) == ["LICENSE", "NOTICES", BINARY]
        assert zipped.getinfo(BINARY).external_attr >> 16 & 0o777 == 0o755
        zipped.extractall(tmp_path)
    binary = tmp_path / BINARY

    assert f"Machine:                           {PLATFORMS[platform]}" in readelf("-h", binary)
    assert "There is no dynamic section" in readelf("-d", binary)
    assert "INTERP" not in readelf("-l", binary), "the binary asks for a dynamic loader"
    sections = readelf("-S", binary)
    assert ".symtab" not in sections and ".debug_info" not in sections, "the binary is not stripped"

    assert (tmp_path / "LICENSE").read_bytes() == (Path(__file__).resolve().parents[2] / "LICENSE").read_bytes()
    notices = (tmp_path / "NOTICES").read_text()
    linked = {name for line in re.findall(r"^Linked: (.+)$", notices, re.MULTILINE) for name in line.split(", ")}
    assert not [name for name in LINKED if name not in linked], notices[:2000]
    # Each library comes with its terms.
    for heading, text in re.findall(r"^={78}\n(.+)\n(?:.+\n)*?={78}\n\n(.+)", notices, re.MULTILINE):
        assert text.strip(), f"no licence text under {heading}"


@pytest.mark.parametrize("platform", PLATFORMS)
def test_host_installs_the_archive_and_applies(host_version, tmp_path, provider_archive, platform):
    with hosthelper.Simulator(tmp_path / "sim", fixtures=FIXTURES) as sim:
        home = tmp_path / "home"
        home.mkdir()
        # Packed in the mirror under the host's own platform, which is
        # this machine's: an arm64 binary runs there through qemu.
        ws = hosthelper.Workspace(tmp_path / "ws", host_version,
                                  {"zelt/zelt": str(hosthelper.release_archive(provider_archive, platform))},
                                  env=sim.account_env(ACCOUNT, home))
        ws.write(hosthelper.PROVIDER_HEADER + 'resource "zelt_domain_zone_record" "www" {\n  zone = "example.com"\n'
                 '  subdomain = "www"\n  fieldtype = "A"\n  target = "192.0.2.8"\n}\n')
        ws.init()
        binary = ws.installed_provider_dir("zelt/zelt") / BINARY
        version = subprocess.run([str(binary), "-version"], check=True, capture_output=True, text=True).stdout
        assert version == f"terraform-provider-zelt {hosthelper.PROVIDER_VERSION}\n"

        apply_ok(ws)
        assert [r["target"] for r in sim.control("GET", "/_sim/state")["zones"]["example.com"]["records"]] == [
            "192.0.2.8"]
        assert plans_nothing(ws)
        assert ws.destroy().returncode == 0
        assert sim.control("GET", "/_sim/state")["zones"]["example.com"]["records"] == []
