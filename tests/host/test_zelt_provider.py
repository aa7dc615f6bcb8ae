"""The real provider binary under the real host: it starts, and the host
sees every registered type with its attributes."""

import json
import os
import subprocess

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


def workspace(tmp_path, host_version):
    return hosthelper.Workspace(tmp_path, host_version, {"zelt/zelt": hosthelper.provider_binary("zelt/zelt")})


def test_schema_lists_every_registered_type(tmp_path, host_version):
    ws = workspace(tmp_path, host_version)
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


def test_every_resource_and_data_source_validates(tmp_path, host_version):
    """A configuration naming every type with no attributes reaches the
    provider's own validation: the host and provider agree on the names."""
    declared = declared_types()
    body = "".join(f'resource "{name}" "x" {{}}\n' for name in declared["resources"])
    body += "".join(f'data "{name}" "x" {{}}\n' for name in declared["data_sources"])
    ws = workspace(tmp_path, host_version)
    ws.write(HEADER + body)
    ws.init()
    result = ws.validate()
    # Required attributes are missing, so errors are expected; a type the
    # provider does not know would say so instead.
    assert "does not support resource type" not in result.output
    assert "does not support data source" not in result.output
    assert "Plugin did not respond" not in result.output
    assert "panic" not in result.output.lower()
