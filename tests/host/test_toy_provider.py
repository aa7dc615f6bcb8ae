"""The framework under the real host, through the toy provider
(tests/server/toy_provider.h): things stored as files in the workspace."""

import json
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


# What later hosts do with a provider: deprecation texts, moves between types,
# identities, `terraform query` and provider functions. Each feature is shown
# on the hosts that have it, and its absence is harmless on the others.

def diagnostics(result):
    """The (summary, detail) of each diagnostic of a `validate -json`."""
    return [(d["summary"], d.get("detail", "")) for d in json.loads(result.stdout)["diagnostics"]]


def test_deprecation_messages(ws, host_version):
    configure(ws, """
resource "zelttest_old_thing" "b" {
  name     = "b"
  old_size = 2
}
output "serial" {
  value = zelttest_old_thing.b.serial
}
output "old_size" {
  value = zelttest_old_thing.b.old_size
}
""")
    ws.init()
    result = ws.run("validate", "-json")
    assert result.returncode == 0, result.output
    found = diagnostics(result)
    # Our own warnings, on every host.
    assert ("Use zelttest_thing resource instead", "") in found, found
    assert ('"old_size": [DEPRECATED] use size', "") in found, found
    used = {detail for summary, detail in found if summary == "Deprecated value used"}
    if host_version == "current":
        # Where the host warns of a deprecated value in use, it says our text.
        assert used == {"Use zelttest_thing resource instead", "use size"}, found
        assert "Refer to the provider documentation" not in result.stdout, found
    else:
        assert used == set(), found


def thing_with_secret(kind, name="m"):
    return thing(name).replace('resource "zelttest_thing" "t"', f'resource "{kind}" "{name}"').replace(
        "size   = 1", 'size   = 3\n  secret = "hunter2"')


def raw_state(ws):
    """The state file's instances, by resource address."""
    state = json.loads((ws.dir / "terraform.tfstate").read_text())
    return {f'{r["type"]}.{r["name"]}': r["instances"][0] for r in state["resources"] if r["mode"] == "managed"}


def test_moved_between_types_keeps_every_attribute(ws, host_version):
    configure(ws, thing_with_secret("zelttest_old_thing"))
    ws.init()
    ws.apply(check=True)
    before = raw_state(ws)["zelttest_old_thing.m"]["attributes"]
    assert before["secret"] == "hunter2"

    moved = thing_with_secret("zelttest_thing") + "moved {\n  from = zelttest_old_thing.m\n  to   = zelttest_thing.m\n}\n"
    configure(ws, moved)
    plan = ws.plan()
    if host_version == "old":
        # Terraform 1.0 has no `moved`; the alias goes on as it was.
        assert plan.returncode != 0 and "moved" in plan.output, plan.output
        configure(ws, thing_with_secret("zelttest_old_thing"))
        plans_clean = ws.plan("-detailed-exitcode")
        assert plans_clean.returncode == 0, plans_clean.output
        return
    assert plan.returncode == 0, plan.output
    assert "zelttest_old_thing.m has moved to zelttest_thing.m" in plan.stdout, plan.output
    assert "0 to add, 0 to change, 0 to destroy" in plan.stdout, plan.output
    ws.apply(check=True)
    after = raw_state(ws)
    assert set(after) == {"zelttest_thing.m"}
    assert after["zelttest_thing.m"]["attributes"] == before
    assert ws.plan("-detailed-exitcode").returncode == 0
    assert (ws.store / "m.json").exists()

    # Only the declared direction: the main type does not move to its alias.
    configure(ws, thing_with_secret("zelttest_old_thing") +
              "moved {\n  from = zelttest_thing.m\n  to   = zelttest_old_thing.m\n}\n")
    refused = ws.plan()
    assert refused.returncode != 0
    assert "cannot move zelttest_thing to zelttest_old_thing" in refused.stderr, refused.output


def test_identity_import_and_reads(ws, host_version):
    (ws.store).mkdir()
    (ws.store / "x.json").write_text(json.dumps({
        "name": "x", "size": 1, "tags": ["x", "y"], "labels": {"team": "core"}, "serial": "serial-x",
        "rule": [{"port": 80, "proto": "tcp"}, {"port": 443, "proto": "udp"}],
        "listener": [{"port": 8080, "proto": "tcp"}, {"port": 53, "proto": "udp"}]}))
    if host_version == "old":
        # No import blocks in Terraform 1.0: the command imports by id.
        configure(ws, thing("x"))
        ws.init()
        ws.import_("zelttest_thing.t", "x", check=True)
    else:
        # OpenTofu 1.10 has no identities: it imports by id.
        how = 'identity = { id = "x" }' if host_version == "current" else 'id = "x"'
        configure(ws, thing("x") + f"import {{\n  to = zelttest_thing.t\n  {how}\n}}\n")
        ws.init()
        result = ws.apply(check=True)
        assert "1 imported, 0 added, 0 changed, 0 destroyed" in result.stdout, result.output
    instance = raw_state(ws)["zelttest_thing.t"]
    assert instance["attributes"]["serial"] == "serial-x"
    if host_version != "current":
        assert "identity" not in instance
        return
    assert instance["identity"] == {"id": "x", "serial": "serial-x"}
    assert ws.resources()["zelttest_thing.t"]["identity"] == {"id": "x", "serial": "serial-x"}
    assert ws.plan("-detailed-exitcode").returncode == 0

    # Made again behind the host's back: the same name, another object. The
    # refresh refuses it and the state keeps what it knew.
    stored = json.loads((ws.store / "x.json").read_text())
    (ws.store / "x.json").write_text(json.dumps(dict(stored, serial="serial-again")))
    refresh = ws.refresh()
    assert refresh.returncode != 0
    assert "found another object" in refresh.stderr, refresh.output
    assert raw_state(ws)["zelttest_thing.t"] == instance


def test_query_lists_and_generates_configuration_that_imports(ws, host_version):
    if host_version != "current":
        pytest.skip("`terraform query` comes with Terraform 1.14; older hosts ignore the list schemas")
    ws.store.mkdir()
    for name in ("qa", "qb", "qc", "z"):
        (ws.store / f"{name}.json").write_text(json.dumps({
            "name": name, "size": 2, "tags": ["t"], "labels": {"k": "v"}, "rule": [{"port": 80, "proto": "tcp"}],
            "listener": [{"port": 53, "proto": "udp"}], "serial": f"serial-{name}"}))
    configure(ws, "")
    ws.write("""
list "zelttest_thing" "q" {
  provider = zelttest
  config {
    name_prefix = "q"
  }
}
list "zelttest_thing" "two" {
  provider         = zelttest
  limit            = 2
  include_resource = true
}
""", name="things.tfquery.hcl")
    ws.init()
    result = ws.run("query", "-no-color", check=True)
    lines = sorted(line.split() for line in result.stdout.splitlines() if line.startswith("list."))
    assert lines == [["list.zelttest_thing.q", f"id=q{c},serial=serial-q{c}", "thing", f"q{c}"] for c in "abc"] + \
        [["list.zelttest_thing.two", f"id=q{c},serial=serial-q{c}", "thing", f"q{c}"] for c in "ab"], result.output

    (ws.dir / "things.tfquery.hcl").write_text(
        'list "zelttest_thing" "q" {\n  provider = zelttest\n  config {\n    name_prefix = "q"\n  }\n}\n')
    ws.run("query", "-no-color", "-generate-config-out=generated.tf", check=True)
    generated = (ws.dir / "generated.tf").read_text()
    assert generated.count("import {") == 3, generated
    (ws.dir / "things.tfquery.hcl").unlink()
    result = ws.apply(check=True)
    assert "3 imported, 0 added, 0 changed, 0 destroyed" in result.stdout, result.output
    assert sorted(raw_state(ws)) == ["zelttest_thing.q_0", "zelttest_thing.q_1", "zelttest_thing.q_2"]
    assert ws.plan("-detailed-exitcode").returncode == 0

    # An API error ends the listing as a diagnostic.
    (ws.dir / "things.tfquery.hcl").write_text(
        'list "zelttest_thing" "f" {\n  provider = zelttest\n  config {\n    name_prefix = "fail"\n  }\n}\n')
    failed = ws.run("query", "-no-color")
    assert failed.returncode != 0
    assert "injected failure listing things after qa" in failed.output, failed.output


def test_provider_functions(ws, host_version):
    calls = """
output "repeat" {
  value = provider::zelttest::repeat("ab", 3)
}
output "join" {
  value = provider::zelttest::join(["a", "b", "c"], "-")
}
output "quote_null" {
  value = provider::zelttest::quote(null) == null
}
"""
    configure(ws, calls)
    if host_version == "old":
        # Terraform 1.0 has no provider functions: it refuses the syntax itself.
        assert ws.init(check=False).returncode != 0
        return
    ws.init()
    ws.apply(check=True)
    outputs = ws.state()["values"]["outputs"]
    assert {name: o["value"] for name, o in outputs.items()} == {"repeat": "ababab", "join": "a-b-c",
                                                                  "quote_null": True}

    configure(ws, 'output "bad" {\n  value = provider::zelttest::repeat("ab", -1)\n}\n')
    result = ws.plan()
    assert result.returncode != 0
    # Tied to the argument: the host names it.
    assert 'Invalid value for "count" parameter: count must not be negative' in result.stderr, result.output
