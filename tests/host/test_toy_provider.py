"""The framework under the real host, through the toy provider
(tests/server/toy_provider.h): things stored as files in the workspace."""

import re

import pytest

import hosthelper

HEADER = """
terraform {
  required_providers {
    zelttest = { source = "zelt/zelttest" }
  }
}
"""


@pytest.fixture
def ws(tmp_path, host_version):
    store = tmp_path / "store"
    workspace = hosthelper.Workspace(tmp_path / "ws", host_version,
                                     {"zelt/zelttest": hosthelper.provider_binary("zelt/zelttest")},
                                     env={"ZELTTEST_STORE_DIR": str(store)})
    workspace.store = store
    return workspace


def configure(ws, body):
    ws.write(HEADER + body)


def test_validate_schema_and_deprecation_warnings(ws):
    configure(ws, """
resource "zelttest_thing" "a" {
  name     = "a"
  old_size = 3
}
resource "zelttest_old_thing" "b" {
  name = "b"
}
data "zelttest_lookup" "c" {
  name = "a"
}
""")
    ws.init()
    result = ws.validate()
    assert result.returncode == 0, result.output
    assert "Use zelttest_thing resource instead" in result.output
    assert '"old_size": [DEPRECATED] use size' in result.output

    schema = ws.schema()["provider_schemas"][ws.address("zelt/zelttest")]
    settings = schema["provider"]["block"]["attributes"]
    assert set(settings) == {"store_dir", "token"}
    assert settings["store_dir"].get("optional") and not settings["store_dir"].get("required")
    assert settings["token"].get("sensitive")
    assert set(schema["resource_schemas"]) == {"zelttest_thing", "zelttest_old_thing"}
    assert set(schema["data_source_schemas"]) == {"zelttest_lookup"}
    for name in ("zelttest_thing", "zelttest_old_thing"):
        block = schema["resource_schemas"][name]["block"]
        assert set(block["attributes"]) == {"id", "name", "size", "tags", "labels", "fail", "old_size", "secret",
                                            "serial"}
        assert block["attributes"]["tags"]["type"] == ["set", "string"]
        assert block["attributes"]["name"]["description"] == "Name, also the id."
        assert block["block_types"]["rule"]["nesting_mode"] == "list"
        assert block["block_types"]["listener"]["nesting_mode"] == "set"
        assert set(block["block_types"]["rule"]["block"]["attributes"]) == {"port", "proto"}
    assert set(schema["data_source_schemas"]["zelttest_lookup"]["block"]["attributes"]) == {
        "id", "name", "size", "serial"}


def test_invalid_configuration_is_refused_with_its_path(ws):
    configure(ws, """
resource "zelttest_thing" "a" {
  name = "a"
  size = 1.5
}
""")
    ws.init()
    result = ws.validate()
    assert result.returncode != 0
    # The user's value, at its attribute (the host quotes the line); not the
    # host's fault.
    assert "Invalid configuration value" in result.output, result.output
    assert "size: 1.5 is not a whole number" in result.output, result.output
    assert "size = 1.5" in result.output, result.output
    assert "from the host" not in result.output, result.output


@pytest.mark.parametrize("provider_block,env,message", [
    ('provider "zelttest" {\n  token = "refuse"\n}\n', {}, "the toy API refused the token"),
    ("", {"ZELTTEST_TOKEN": "refuse"}, "the toy API refused the token"),
    ("", {"ZELTTEST_STORE_DIR": ""}, "store_dir"),
])
def test_provider_configuration_errors_reach_the_user(ws, provider_block, env, message):
    ws.env.update(env)
    configure(ws, provider_block + 'resource "zelttest_thing" "a" {\n  name = "a"\n}\n')
    ws.init()
    result = ws.plan()
    assert result.returncode != 0
    assert message in result.stderr, result.output


def thing(name, size=1, extra=""):
    return f"""
resource "zelttest_thing" "t" {{
  name   = "{name}"
  size   = {size}
  tags   = ["x", "y"]
  labels = {{ team = "core" }}
  rule {{
    port = 80
  }}
  rule {{
    port  = 443
    proto = "udp"
  }}
  listener {{
    port = 8080
  }}
  listener {{
    port  = 53
    proto = "udp"
  }}
  {extra}
}}
"""


def test_create_update_replace_refresh_and_destroy(ws):
    configure(ws, thing("a"))
    ws.init()
    result = ws.apply(check=True)
    assert "1 added, 0 changed, 0 destroyed" in result.stdout
    values = ws.resources()["zelttest_thing.t"]["values"]
    assert values["id"] == "a"
    assert values["serial"] == "serial-a"
    assert values["rule"] == [{"port": 80, "proto": "tcp"}, {"port": 443, "proto": "udp"}]
    assert sorted(values["listener"], key=lambda l: l["port"]) == [{"port": 53, "proto": "udp"},
                                                                    {"port": 8080, "proto": "tcp"}]
    assert sorted(values["tags"]) == ["x", "y"]
    assert values["labels"] == {"team": "core"}
    assert ws.plan("-detailed-exitcode").returncode == 0  # no changes

    configure(ws, thing("a", size=2))
    result = ws.apply(check=True)
    assert "0 added, 1 changed, 0 destroyed" in result.stdout
    assert ws.resources()["zelttest_thing.t"]["values"]["size"] == 2

    configure(ws, thing("b", size=2))
    plan = ws.plan()
    assert "must be replaced" in plan.stdout, plan.output
    result = ws.apply(check=True)
    assert "1 added, 0 changed, 1 destroyed" in result.stdout
    assert not (ws.store / "a.json").exists()
    assert ws.resources()["zelttest_thing.t"]["values"]["id"] == "b"

    # Removed behind the host's back: a refresh drops it, a plan recreates it.
    (ws.store / "b.json").unlink()
    ws.refresh(check=True)
    assert ws.resources() == {}
    plan = ws.plan()
    assert "1 to add, 0 to change, 0 to destroy" in plan.stdout, plan.output

    ws.apply(check=True)
    result = ws.destroy(check=True)
    assert "1 destroyed" in result.stdout
    assert list(ws.store.iterdir()) == []


def test_import_and_data_source(ws):
    configure(ws, thing("a"))
    ws.init()
    ws.apply(check=True)

    configure(ws, thing("a") + thing("imp").replace('"t"', '"u"') + """
data "zelttest_lookup" "l" {
  name = zelttest_thing.t.name
}
output "size" {
  value = data.zelttest_lookup.l.size
}
output "serial" {
  value = data.zelttest_lookup.l.serial
}
""")
    (ws.store / "imp.json").write_text((ws.store / "a.json").read_text().replace('"a"', '"imp"'))
    result = ws.import_("zelttest_thing.u", "imp")
    assert result.returncode == 0, result.output
    imported = ws.resources()["zelttest_thing.u"]["values"]
    assert imported["id"] == "imp" and imported["rule"][1]["port"] == 443

    result = ws.apply(check=True)
    assert "0 added, 0 changed, 0 destroyed" in result.stdout, result.output
    outputs = ws.state()["values"]["outputs"]
    assert outputs["size"]["value"] == 1
    assert outputs["serial"]["value"] == "serial-a"

    result = ws.import_("zelttest_thing.t", "missing")
    assert result.returncode != 0


def test_failed_create_records_a_tainted_object(ws):
    configure(ws, thing("a", extra='fail = "create"'))
    ws.init()
    result = ws.apply()
    assert result.returncode != 0
    assert "injected failure after creating a" in result.stderr, result.output
    instance = ws.resources()["zelttest_thing.t"]
    assert instance.get("tainted") is True or "tainted" in ws.run("state", "show", "zelttest_thing.t").stdout

    configure(ws, thing("a"))
    plan = ws.plan()
    # OpenTofu words it "tainted, so it must be replaced".
    assert re.search(r"tainted, so (it )?must be replaced", plan.stdout), plan.output
    result = ws.apply(check=True)
    assert "1 added, 0 changed, 1 destroyed" in result.stdout


def test_hosts_that_cache_the_schema_ask_one_instance_for_it(tmp_path, host_version):
    ws = hosthelper.Workspace(tmp_path / "ws", host_version,
                              {"zelt/zelttest": hosthelper.provider_binary("zelt/zelttest")},
                              env={"ZELTTEST_STORE_DIR": str(tmp_path / "store")}, log_level="TRACE")
    configure(ws, "".join(thing(f"t{i}").replace('"t"', f'"t{i}"') for i in range(3)))
    ws.init()
    plan = ws.plan()
    assert "3 to add" in plan.stdout, plan.output
    instances = plan.stderr.count("plugin started")
    schemas_sent = plan.stderr.count("Sending the whole provider schema")
    assert instances >= 2
    if host_version == "old":
        assert schemas_sent == instances  # 1.0 asks every instance it starts
    else:
        assert schemas_sent == 1
