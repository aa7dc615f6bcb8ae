"""A host installs zelt/zelt from a provider registry, as users of a public
one would: the registry protocol served on loopback (plain HTTP) in place
of the host's default registry (a `host` block of its CLI configuration
names our server's address for it), the release archive
of make dist with its SHA256SUMS signed by `scripts/dist sign` with a
throwaway GnuPG key, and an apply with the installed provider against the
simulator. A zip or a SHA256SUMS changed after signing is refused. Run with
--provider-archive (the linux_amd64 zip of make dist)."""

import hashlib
import http.server
import json
import os
import shutil
import subprocess
import threading
from pathlib import Path

import pytest

import hosthelper
from hosthelper import apply_ok

SCRIPTS = Path(__file__).resolve().parents[2] / "scripts"
ACCOUNT = {"applicationKey": "registry-app-key", "applicationSecret": "registry-app-secret",
           "consumerKey": "registry-consumer-key"}
FIXTURES = {"accounts": [ACCOUNT], "zones": [{"name": "example.com"}]}
PREFIX = f"terraform-provider-zelt_{hosthelper.PROVIDER_VERSION}"


@pytest.fixture(scope="module")
def signing_key(tmp_path_factory):
    """A throwaway RSA key (every host reads RSA) in a keyring of its own:
    (GNUPGHOME, long key ID, armored public key)."""
    home = tmp_path_factory.mktemp("gnupg")
    home.chmod(0o700)
    env = dict(os.environ, GNUPGHOME=str(home))
    gpg = ["gpg", "--batch", "--pinentry-mode", "loopback", "--passphrase", ""]
    subprocess.run([*gpg, "--quick-gen-key", "Zelt Release Test <release@zelt.invalid>", "rsa3072", "sign", "never"],
                   env=env, check=True, capture_output=True)
    listing = subprocess.run(["gpg", "--with-colons", "--list-keys", "release@zelt.invalid"], env=env, check=True,
                             capture_output=True, text=True).stdout
    key_id = next(line.split(":")[4] for line in listing.splitlines() if line.startswith("pub:"))
    armor = subprocess.run(["gpg", "--armor", "--export", key_id], env=env, check=True, capture_output=True,
                           text=True).stdout
    yield home, key_id, armor
    subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=env, capture_output=True)


@pytest.fixture
def release(tmp_path, provider_archive, signing_key):
    """A copy of make dist's output, signed as `make dist GPG_KEY=...` signs it."""
    home, key_id, _ = signing_key
    zip_path = hosthelper.release_archive(provider_archive, "linux_amd64")
    dist = tmp_path / "dist"
    shutil.copytree(zip_path.parent, dist)
    result = subprocess.run([str(SCRIPTS / "dist"), "sign", str(dist), key_id], env=dict(os.environ, GNUPGHOME=str(home)),
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert (dist / f"{PREFIX}_SHA256SUMS.sig").is_file()
    return dist


class Registry:
    """The provider registry protocol for zelt/zelt, from a dist directory:
    the versions list and, for linux_amd64, the download answer whose URLs
    lead to the zip, SHA256SUMS and its signature (served from the same
    directory). Every request is logged in `requests`."""

    def __init__(self, dist, armored_key):
        registry = self
        self.requests = []
        zip_name = f"{PREFIX}_linux_amd64.zip"

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                registry.requests.append(self.path)
                base = f"http://127.0.0.1:{self.server.server_port}"
                version = hosthelper.PROVIDER_VERSION
                if self.path == "/v1/providers/zelt/zelt/versions":
                    self._json({"versions": [{"version": version, "protocols": ["5.0"],
                                              "platforms": [{"os": "linux", "arch": "amd64"}]}]})
                elif self.path == f"/v1/providers/zelt/zelt/{version}/download/linux/amd64":
                    self._json({
                        "protocols": ["5.0"], "os": "linux", "arch": "amd64", "filename": zip_name,
                        "download_url": f"{base}/files/{zip_name}",
                        "shasums_url": f"{base}/files/{PREFIX}_SHA256SUMS",
                        "shasums_signature_url": f"{base}/files/{PREFIX}_SHA256SUMS.sig",
                        "shasum": hashlib.sha256((dist / zip_name).read_bytes()).hexdigest(),
                        "signing_keys": {"gpg_public_keys": [{"ascii_armor": armored_key}]}})
                elif self.path.startswith("/files/") and (dist / self.path[len("/files/"):]).is_file():
                    self._send(200, "application/octet-stream", (dist / self.path[len("/files/"):]).read_bytes())
                else:
                    self._send(404, "text/plain", b"not found\n")

            def _json(self, body):
                self._send(200, "application/json", json.dumps(body).encode())

            def _send(self, status, content_type, data):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self._server.server_port}/v1/providers/"
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()


def registry_workspace(tmp_path, host_version, registry, sim):
    """A workspace whose host reaches its default registry at `registry`
    and installs from nowhere else, with no cache, no earlier install and an
    empty home; its configuration names the provider as users do."""
    home = tmp_path / "home"
    home.mkdir()
    ws = hosthelper.Workspace(tmp_path / "ws", host_version, None, env=sim.account_env(ACCOUNT, home))
    config = tmp_path / "registry.tfrc"
    config.write_text(f'host "{ws.registry}" {{\n  services = {{ "providers.v1" = "{registry.url}" }}\n}}\n'
                      'provider_installation {\n  direct {}\n}\ndisable_checkpoint = true\n')
    ws.env["TF_CLI_CONFIG_FILE"] = str(config)
    ws.write(hosthelper.PROVIDER_HEADER + 'resource "zelt_domain_zone_record" "www" {\n  zone = "example.com"\n'
             '  subdomain = "www"\n  fieldtype = "A"\n  target = "192.0.2.9"\n}\n')
    return ws


def test_host_installs_the_signed_release_from_a_registry_and_applies(host_version, tmp_path, release,
                                                                      signing_key):
    _, key_id, armor = signing_key
    registry = Registry(release, armor)
    try:
        with hosthelper.Simulator(tmp_path / "sim", fixtures=FIXTURES) as sim:
            ws = registry_workspace(tmp_path, host_version, registry, sim)
            ws.env["TF_LOG"] = "debug"
            result = ws.init()
            label = "signed" if host_version == "tofu" else "self-signed"
            assert (f"- Installed zelt/zelt v{hosthelper.PROVIDER_VERSION} "
                    f"({label}, key ID {key_id.upper()})") in result.stdout, result.output
            # The OpenPGP check ran (and not only the checksum's).
            assert f"Provider signed by {key_id.upper()}" in result.output
            del ws.env["TF_LOG"]
            lock = (ws.dir / ".terraform.lock.hcl").read_text()
            zip_hash = hashlib.sha256((release / f"{PREFIX}_linux_amd64.zip").read_bytes()).hexdigest()
            assert f'"zh:{zip_hash}"' in lock

            apply_ok(ws)
            [record] = sim.control("GET", "/_sim/state")["zones"]["example.com"]["records"]
            assert record["target"] == "192.0.2.9"
    finally:
        registry.close()
    assert f"/files/{PREFIX}_SHA256SUMS.sig" in registry.requests


def tamper_zip(dist):
    """Another zip under the same name, its checksum put into SHA256SUMS
    (the download answer carries the new one too): the signature no longer
    covers the list."""
    zip_path = dist / f"{PREFIX}_linux_amd64.zip"
    old = hashlib.sha256(zip_path.read_bytes()).hexdigest()
    zip_path.write_bytes(zip_path.read_bytes() + b"\0")
    sums = dist / f"{PREFIX}_SHA256SUMS"
    sums.write_text(sums.read_text().replace(old, hashlib.sha256(zip_path.read_bytes()).hexdigest()))


def tamper_sums(dist):
    """SHA256SUMS with one more line after signing."""
    sums = dist / f"{PREFIX}_SHA256SUMS"
    sums.write_text(sums.read_text() + f"{'0' * 64}  {PREFIX}_linux_riscv64.zip\n")


def tamper_zip_only(dist):
    """The zip changed, SHA256SUMS and its signature as published."""
    zip_path = dist / f"{PREFIX}_linux_amd64.zip"
    zip_path.write_bytes(zip_path.read_bytes() + b"\0")


@pytest.mark.parametrize("tamper,refusal", [
    (tamper_zip, "error checking signature: openpgp: invalid signature"),
    (tamper_sums, "error checking signature: openpgp: invalid signature"),
    (tamper_zip_only, "checksum list has unexpected SHA-256 hash"),
], ids=["zip-and-sums", "sums", "zip"])
def test_host_refuses_a_release_changed_after_signing(host_version, tmp_path, release, signing_key, tamper,
                                                      refusal):
    tamper(release)
    registry = Registry(release, signing_key[2])
    try:
        with hosthelper.Simulator(tmp_path / "sim", fixtures=FIXTURES) as sim:
            ws = registry_workspace(tmp_path, host_version, registry, sim)
            result = ws.init(check=False)
    finally:
        registry.close()
    output = " ".join(result.output.split())  # the host wraps long lines
    assert result.returncode != 0 and "Failed to install provider" in output, result.output
    assert refusal in output, result.output
    assert not (ws.dir / ".terraform" / "providers").exists() or not any(
        (ws.dir / ".terraform" / "providers").rglob("terraform-provider-zelt*"))
