"""Each release archive runs where nothing else is: unpacked into a root that
holds only OpenTofu (a static Go binary), the provider's package, a CA bundle
and the workspace (no /lib, no /usr, no /proc), with the host running in it
(chroot) against the simulator outside. The arm64 package runs through qemu
(binfmt, registered by scripts/install-deps); the host is this machine's.

Also here, on the amd64 package: the system CA bundle is found where other
distributions keep it, and the API is reached through a proxy named in
/etc/hosts ("files"), by a DNS server ("dns"), over IPv6, and not at all for
a host in NO_PROXY. Run with --provider-archive (the amd64 zip, the arm64 one
beside it) and --host=tofu."""

import os
import shutil
import socket
import struct
import subprocess
import threading
import zipfile

import pytest

import hosthelper

ACCOUNT = {"applicationKey": "root-app-key", "applicationSecret": "root-app-secret",
           "consumerKey": "root-consumer-key"}
FIXTURES = {"accounts": [ACCOUNT], "zones": [{"name": "example.com"}]}
DEBIAN_BUNDLE = "etc/ssl/certs/ca-certificates.crt"
RECORD = ('resource "zelt_domain_zone_record" "www" {\n  zone = "example.com"\n  subdomain = "www"\n'
          '  fieldtype = "A"\n  target = "192.0.2.7"\n}\n')
ZONE = 'data "zelt_domain_zone" "zone" {\n  name = "example.com"\n}\n'


class EmptyRoot:
    """A root directory with OpenTofu, one unpacked provider package, a CA
    bundle at `bundle` (relative to the root) and the workspace /ws."""

    def __init__(self, directory, package, ca_file, bundle, sim, etc=None):
        self.dir = directory
        tofu = hosthelper.host_command("tofu")[0]
        (directory / "tmp").mkdir(parents=True)
        (directory / "home").mkdir()
        (directory / "ws").mkdir()
        shutil.copy(tofu, directory / "tofu")
        (directory / bundle).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(ca_file, directory / bundle)
        for name, text in (etc or {}).items():
            (directory / "etc" / name).parent.mkdir(parents=True, exist_ok=True)
            (directory / "etc" / name).write_text(text)
        # The mirror in its unpacked layout under the host's own platform: the
        # test unpacks the zip, as a host would. An arm64 package sits there
        # too, since the host is this machine's; binfmt runs it through qemu.
        mirror = directory / "mirror"
        target = mirror / "registry.opentofu.org/zelt/zelt" / hosthelper.PROVIDER_VERSION / hosthelper.PLATFORM
        target.mkdir(parents=True)
        with zipfile.ZipFile(package) as zipped:
            for info in zipped.infolist():
                (target / info.filename).write_bytes(zipped.read(info))
                (target / info.filename).chmod(info.external_attr >> 16 & 0o777)
        (directory / "ws/.terraformrc").write_text(
            'provider_installation {\n  filesystem_mirror {\n    path = "/mirror"\n  }\n}\n')
        self.env = {"HOME": "/home", "TMPDIR": "/tmp", "PATH": "/", "TF_CLI_CONFIG_FILE": "/ws/.terraformrc",
                    "CHECKPOINT_DISABLE": "1", "TF_IN_AUTOMATION": "1", "TF_INPUT": "0",
                    "HTTPS_PROXY": sim.url, "ZELT_APPLICATION_KEY": ACCOUNT["applicationKey"],
                    "ZELT_APPLICATION_SECRET": ACCOUNT["applicationSecret"],
                    "ZELT_CONSUMER_KEY": ACCOUNT["consumerKey"]}

    def tofu(self, *args, env=None):
        # As root a plain chroot; otherwise in a user namespace of our own.
        # Found on this process's PATH: the root's PATH holds nothing.
        chroot = shutil.which("chroot") or "/usr/sbin/chroot"
        prefix = [chroot] if os.geteuid() == 0 else [shutil.which("unshare"), "--user", "--map-root-user", chroot]
        proc = subprocess.run([*prefix, str(self.dir), "/tofu", "-chdir=/ws", *args, "-no-color"],
                              env=dict(self.env, **(env or {})), capture_output=True, text=True, timeout=600,
                              stdin=subprocess.DEVNULL)
        return hosthelper.Result(proc.returncode, proc.stdout, proc.stderr)


def ok(result):
    assert result.returncode == 0, result.output
    return result


@pytest.mark.parametrize("platform", ["linux_amd64", "linux_arm64"])
def test_apply_plan_destroy_in_an_empty_root(tmp_path, provider_archive, platform):
    with hosthelper.Simulator(tmp_path / "sim", fixtures=FIXTURES) as sim:
        package = hosthelper.release_archive(provider_archive, platform)
        root = EmptyRoot(tmp_path / "root", package, sim.ca_file, DEBIAN_BUNDLE, sim)
        assert sorted(os.listdir(root.dir)) == ["etc", "home", "mirror", "tmp", "tofu", "ws"]
        (root.dir / "ws/main.tf").write_text(hosthelper.PROVIDER_HEADER + RECORD)
        ok(root.tofu("init", "-input=false"))
        assert "Apply complete! Resources: 1 added" in ok(root.tofu("apply", "-auto-approve", "-input=false")).stdout
        [record] = sim.control("GET", "/_sim/state")["zones"]["example.com"]["records"]
        assert (record["subDomain"], record["target"]) == ("www", "192.0.2.7")
        assert ok(root.tofu("plan", "-detailed-exitcode", "-input=false")).returncode == 0
        ok(root.tofu("destroy", "-auto-approve", "-input=false"))
        assert sim.control("GET", "/_sim/state")["zones"]["example.com"]["records"] == []


class Relay:
    """Forwards every connection made to [::1]:port to the simulator's IPv4
    port, so that a client reaches it over IPv6."""

    def __init__(self, target_port):
        self._target = target_port
        self._listener = socket.create_server(("::1", 0), family=socket.AF_INET6)
        self.port = self._listener.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            upstream = socket.create_connection(("127.0.0.1", self._target))
            for a, b in ((client, upstream), (upstream, client)):
                threading.Thread(target=self._pump, args=(a, b), daemon=True).start()

    @staticmethod
    def _pump(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass
        finally:
            for s in (source, sink):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def close(self):
        self._listener.close()


class NameServer:
    """Answers DNS queries on UDP port 53 of a loopback address of its own:
    `name` has the address 127.0.0.1, every other name none."""

    def __init__(self, name):
        self._name = name.lower().rstrip(".")
        self._socket = None
        for last in range(2, 250):  # another run may hold one of them
            try:
                self._socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                self._socket.bind((f"127.53.0.{last}", 53))
                break
            except OSError:
                self._socket.close()
                self._socket = None
        if self._socket is None:
            pytest.fail("no loopback address with a free UDP port 53 for the test's name server")
        self.address = self._socket.getsockname()[0]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                query, client = self._socket.recvfrom(512)
            except OSError:
                return
            labels, at = [], 12
            while query[at]:
                labels.append(query[at + 1:at + 1 + query[at]].decode().lower())
                at += 1 + query[at]
            qtype = struct.unpack("!H", query[at + 1:at + 3])[0]
            question = query[12:at + 5]
            found = ".".join(labels) == self._name and qtype == 1
            header = query[:2] + struct.pack("!HHHHH", 0x8180 if found or ".".join(labels) == self._name else 0x8183,
                                             1, 1 if found else 0, 0, 0)
            answer = b"\xc0\x0c" + struct.pack("!HHIH", 1, 1, 60, 4) + socket.inet_aton("127.0.0.1") if found else b""
            self._socket.sendto(header + question + answer, client)

    def close(self):
        self._socket.close()


# Where each distribution keeps the system CA bundle (besides Debian's,
# which libcurl is built with).
BUNDLES = ["etc/pki/tls/certs/ca-bundle.crt", "etc/ssl/ca-bundle.pem", "etc/ssl/cert.pem"]
NSSWITCH = "hosts: files dns\n"


@pytest.mark.parametrize("case", ["bundle:" + b for b in BUNDLES] + ["proxy-in-hosts", "proxy-by-dns", "ipv6-proxy",
                                                                      "no-proxy"])
def test_static_binary_finds_certificates_names_and_proxies(tmp_path, provider_archive, case):
    with hosthelper.Simulator(tmp_path / "sim", fixtures=FIXTURES) as sim:
        port = sim.url.rsplit(":", 1)[1]
        bundle, etc, env, helpers = DEBIAN_BUNDLE, {}, {}, []
        if case.startswith("bundle:"):
            bundle = case.split(":", 1)[1]
        elif case == "proxy-in-hosts":
            etc = {"hosts": "127.0.0.1 api-proxy.test\n", "nsswitch.conf": NSSWITCH}
            env = {"HTTPS_PROXY": f"http://api-proxy.test:{port}"}
        elif case == "proxy-by-dns":
            helpers.append(NameServer("api-proxy.test"))
            # The hosts line of Ubuntu's desktop: sources besides files and
            # dns are skipped, not loaded.
            etc = {"resolv.conf": f"nameserver {helpers[0].address}\n", "hosts": "",
                   "nsswitch.conf": "hosts: files mdns4_minimal [NOTFOUND=return] dns myhostname\n"}
            env = {"HTTPS_PROXY": f"http://api-proxy.test:{port}"}
        elif case == "ipv6-proxy":
            helpers.append(Relay(int(port)))
            env = {"HTTPS_PROXY": f"http://[::1]:{helpers[0].port}"}
        elif case == "no-proxy":
            # The API's host is not to be proxied: the provider goes there
            # directly, which from this root reaches nothing.
            etc = {"hosts": "", "nsswitch.conf": "hosts: files\n"}
            env = {"NO_PROXY": "localhost,.zelt.com"}
        try:
            package = hosthelper.release_archive(provider_archive, "linux_amd64")
            root = EmptyRoot(tmp_path / "root", package, sim.ca_file, bundle, sim, etc)
            (root.dir / "ws/main.tf").write_text(hosthelper.PROVIDER_HEADER + ZONE)
            ok(root.tofu("init", "-input=false"))
            result = root.tofu("plan", "-input=false", env=env)
        finally:
            for helper in helpers:
                helper.close()
        zone_reads = [c for c in sim.calls("/domain/zone") if c == "GET /domain/zone/example.com"]
        if case == "no-proxy":
            assert result.returncode != 0 and "Could not resolve host" in result.output, result.output
            assert sim.journal() == []
        else:
            ok(result)
            assert zone_reads, sim.journal()
