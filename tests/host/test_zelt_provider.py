"""The real provider binary under the real host: it starts, and the host
sees every registered type with its attributes."""

import json
import os
import ssl
import subprocess
import urllib.request

import pytest

import hosthelper

HEADER = """
terraform {
  required_providers {
    zelt = { source = "zelt/zelt" }
  }
}
"""


def declared_types():
    out = subprocess.run([os.environ["ZELT_PROVIDER_TYPES"]], capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def test_schema_lists_every_registered_type(zelt_workspace):
    ws = zelt_workspace()
    ws.write(HEADER + 'provider "zelt" {\n  endpoint = "zelt-eu"\n}\n')
    ws.init()
    result = ws.validate()
    assert result.returncode == 0, result.output

    declared = declared_types()
    schema = ws.schema()["provider_schemas"]["registry.terraform.io/zelt/zelt"]
    assert set(schema["provider"]["block"]["attributes"]) == set(declared["settings"])
    for kind, key in (("resources", "resource_schemas"), ("data_sources", "data_source_schemas")):
        seen = schema.get(key, {})
        assert set(seen) == set(declared[kind])
        for name, attributes in declared[kind].items():
            block = seen[name]["block"]
            host_names = set(block.get("attributes", {})) | set(block.get("block_types", {}))
            assert host_names == set(attributes) | {"id"}, name


def test_every_resource_and_data_source_validates(zelt_workspace):
    """A configuration naming every type with no attributes reaches the
    provider's own validation: the host and provider agree on the names."""
    declared = declared_types()
    body = "".join(f'resource "{name}" "x" {{}}\n' for name in declared["resources"])
    body += "".join(f'data "{name}" "x" {{}}\n' for name in declared["data_sources"])
    ws = zelt_workspace()
    ws.write(HEADER + body)
    ws.init()
    result = ws.validate()
    # Required attributes are missing, so errors are expected; a type the
    # provider does not know would say so instead.
    assert "does not support resource type" not in result.output
    assert "does not support data source" not in result.output
    assert "Plugin did not respond" not in result.output
    assert "panic" not in result.output.lower()


@pytest.mark.skipif(not os.environ.get("ZELT_SIM"), reason="zelt-sim is not built")
def test_simulator_serves_the_real_endpoint_names_through_its_proxy(tmp_path):
    fixtures = {"accounts": [{"applicationKey": "k", "applicationSecret": "s", "consumerKey": "c"}]}
    with hosthelper.Simulator(tmp_path / "sim", fixtures=fixtures) as sim:
        env = sim.proxy_env()
        opener = urllib.request.build_opener(
            urllib.request.ProxyHandler({"https": env["HTTPS_PROXY"]}),
            urllib.request.HTTPSHandler(context=ssl.create_default_context(cafile=env["SSL_CERT_FILE"])))
        request = urllib.request.Request("https://eu.api.zelt.com/1.0/auth/time",
                                         headers={"X-Zelt-Application": "k"})
        with opener.open(request, timeout=10) as answer:
            assert isinstance(json.loads(answer.read()), int)
        assert [entry.get("path", "") for entry in sim.journal()][-1].endswith("/auth/time")
