"""The release archive (make dist) as a host installs it from a filesystem
mirror: it unpacks, runs without the build machine's libraries, and is
stripped. Run with --provider-archive; the DNS scenarios run on the same
archive beside it (tests/host/CMakeLists.txt)."""

import re
import subprocess

import pytest

import hosthelper

# What the binary and the libraries shipped beside it may load from the
# system: the C library's parts, present on every Linux system.
ALLOWED = re.compile(r"^(libc|libm|libpthread|libdl|librt|libresolv)\.so\.\d+$|^ld-linux-x86-64\.so\.2$")


def needed(path):
    dynamic = subprocess.run(["readelf", "-d", str(path)], check=True, capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", dynamic)


def test_unpacked_archive_runs_on_the_c_library_alone(zelt_workspace, provider_archive):
    if not provider_archive:
        pytest.skip("needs --provider-archive")
    ws = zelt_workspace()
    ws.write('terraform {\n  required_providers {\n    zelt = { source = "zelt/zelt" }\n  }\n}\n')
    ws.init()
    package = ws.installed_provider_dir("zelt/zelt")
    binary = package / f"terraform-provider-zelt_v{hosthelper.PROVIDER_VERSION}"
    shipped = {p.name for p in package.iterdir()} - {binary.name}

    for path in [binary, *(package / name for name in shipped)]:
        outside = [lib for lib in needed(path) if lib not in shipped and not ALLOWED.match(lib)]
        assert not outside, f"{path.name} needs {outside} from the system"
    # The run path makes the loader take the shipped copies, not the system's.
    resolved = dict(re.findall(r"^\s*(\S+) => (\S+)", subprocess.run(
        ["ldd", str(binary)], check=True, capture_output=True, text=True).stdout, re.MULTILINE))
    for name in shipped:
        assert resolved.get(name) == str(package / name), f"{name} resolves to {resolved.get(name)}"

    sections = subprocess.run(["readelf", "-S", "-W", str(binary)], check=True, capture_output=True, text=True).stdout
    assert ".symtab" not in sections and ".debug_info" not in sections, "the binary is not stripped"
    version = subprocess.run([str(binary), "-version"], check=True, capture_output=True, text=True).stdout
    assert version == f"terraform-provider-zelt {hosthelper.PROVIDER_VERSION}\n"
