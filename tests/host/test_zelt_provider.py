"""The real provider binary under the real host: it starts, the host sees
every registered type with its description and attributes as declared, and the provider's
configuration errors reach the user with their texts."""

import json
import ssl
import urllib.request

import hosthelper

HEADER = """
terraform {
  required_providers {
    zelt = { source = "zelt/zelt" }
  }
}
"""

# The host's names for our primitive kinds.
HOST_TYPE = {"string": "string", "int": "number", "bool": "bool"}


def host_type(attribute):
    """The host's type notation for a declared attribute."""
    kind = attribute["kind"]
    if kind in HOST_TYPE:
        return HOST_TYPE[kind]
    element = attribute.get("element", "string")
    if isinstance(element, dict):
        return [kind, ["object", {name: host_type(a) for name, a in element["block"].items()}]]
    return [kind, HOST_TYPE[element]]


def is_block(attribute):
    """Nested blocks the user writes are blocks; computed-only ones are
    attributes of object collections."""
    nested = isinstance(attribute.get("element"), dict)
    return nested and (attribute["required"] or attribute["optional"] or not attribute["computed"])


def check_block(host_block, declared, where):
    attributes = host_block.get("attributes", {})
    blocks = host_block.get("block_types", {})
    assert set(attributes) | set(blocks) == set(declared), where
    for name, a in declared.items():
        at = f"{where}.{name}"
        if is_block(a):
            assert name in blocks, at
            block = blocks[name]
            assert block["nesting_mode"] == a["kind"], at
            min_items = max(1, a["min_items"]) if a["required"] else a["min_items"]
            assert (block.get("min_items", 0), block.get("max_items", 0)) == (min_items, a["max_items"]), at
            described = (block["block"].get("description", ""), block["block"].get("deprecated", False))
            assert described == (a["description"], bool(a["deprecated"])), at
            check_block(block["block"], a["element"]["block"], at)
            continue
        assert name in attributes, at
        # An environment default may fill a required attribute, so the host
        # must let the configuration leave it out.
        want = {
            "type": host_type(a),
            "required": a["required"] and not a["env_default"],
            "optional": a["optional"] or (a["required"] and a["env_default"]),
            "computed": a["computed"],
            "sensitive": a["sensitive"],
            "deprecated": bool(a["deprecated"]),
            "description": a["description"],
        }
        got = {key: attributes[name].get(key, "" if key == "description" else False) for key in want}
        assert got == want, at


def test_schema_lists_every_registered_type(zelt_workspace):
    ws = zelt_workspace()
    ws.write(HEADER + 'provider "zelt" {\n  endpoint = "zelt-eu"\n}\n')
    ws.init()
    result = ws.validate()
    assert result.returncode == 0, result.output

    declared = hosthelper.declared_types()
    schema = ws.schema()["provider_schemas"][ws.address("zelt/zelt")]
    settings = schema["provider"]["block"]
    assert settings.get("description") == declared["description"]
    check_block(settings, declared["settings"], "provider")
    # The credentials are secrets: the host never shows them.
    assert settings["attributes"]["application_secret"].get("sensitive") is True
    assert settings["attributes"]["consumer_key"].get("sensitive") is True
    # Every name of the provider, no other, and deprecated exactly where it
    # has a deprecation message.
    for kind, key in (("resources", "resource_schemas"), ("data_sources", "data_source_schemas")):
        seen = schema.get(key, {})
        assert set(seen) == set(declared[kind])
        for name, type_ in declared[kind].items():
            block = seen[name]["block"]
            assert block.get("deprecated", False) == bool(type_["deprecated"]), name
            assert block.get("description") == type_["description"], name
            # The framework's `timeouts` block, a single one, beside the type's own.
            nested = dict(block.get("block_types", {}))
            timeouts = nested.pop("timeouts", None)
            if type_["timeouts"]:
                assert timeouts["nesting_mode"] == "single", name
                check_block(timeouts["block"], type_["timeouts"], f"{name}.timeouts")
            else:
                assert timeouts is None, name
            check_block(dict(block, block_types=nested), {"id": declared["id"], **type_["attributes"]}, name)


def missing_required(attributes):
    """The (summary, detail) for each required part of a type left out of
    its configuration, with no environment variable set."""
    out = []
    for name, a in attributes.items():
        if is_block(a):
            least = max(1, a["min_items"]) if a["required"] else a["min_items"]
            if least:
                out.append((f"Insufficient {name} blocks", f'At least {least} "{name}" blocks are required.'))
        elif a["required"] and not a["env_default"]:
            out.append(("Missing required argument", f'The argument "{name}" is required, but no definition was found.'))
    if out:
        return out
    # Only a block the host accepts reaches the provider, whose own check
    # reports a required attribute that an unset environment variable would
    # have filled (unless the attribute falls back to a value of its own).
    return [(f'"{name}": required field is not set', "") for name, a in attributes.items()
            if a["required"] and a["env_default"] and not a["env_fallback"]]


def test_every_resource_and_data_source_validates(zelt_workspace):
    """A configuration naming every type with no attributes: the host knows
    every type by its name and reports exactly the required parts that are
    missing, as the definition declares them."""
    declared = hosthelper.declared_types()
    blocks = {f'resource "{name}" "x"': type_ for name, type_ in declared["resources"].items()}
    blocks.update({f'data "{name}" "x"': type_ for name, type_ in declared["data_sources"].items()})
    ws = zelt_workspace()
    ws.env.pop("ZELT_PROJECT_ID", None)
    ws.write(HEADER + "".join(f"{block} {{}}\n" for block in blocks))
    ws.init()
    result = ws.run("validate", "-json", "-no-color")
    assert result.returncode != 0, result.output
    diagnostics = json.loads(result.stdout)["diagnostics"]

    errors = sorted((d.get("snippet", {}).get("context"), d["summary"], d.get("detail", ""))
                    for d in diagnostics if d["severity"] == "error")
    expected = sorted((block, summary, detail)
                      for block, type_ in blocks.items() for summary, detail in missing_required(type_["attributes"]))
    assert errors == expected, result.stdout
    # Warnings only for the deprecated aliases, with their messages.
    deprecations = {type_["deprecated"] for type_ in blocks.values() if type_["deprecated"]}
    warnings = [d for d in diagnostics if d["severity"] == "warning"]
    assert all(d.get("detail") in deprecations or d["summary"] in deprecations for d in warnings), result.stdout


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


ACCOUNT = {"applicationKey": "cfg-app-key", "applicationSecret": "cfg-app-secret", "consumerKey": "cfg-consumer-key"}
CREDENTIALS = {"ZELT_APPLICATION_KEY": ACCOUNT["applicationKey"],
               "ZELT_APPLICATION_SECRET": ACCOUNT["applicationSecret"],
               "ZELT_CONSUMER_KEY": ACCOUNT["consumerKey"]}
CREDENTIAL_SETTINGS = {"application_key": ACCOUNT["applicationKey"],
                       "application_secret": ACCOUNT["applicationSecret"],
                       "consumer_key": ACCOUNT["consumerKey"]}
ENDPOINTS = {
    "zelt-eu": "https://eu.api.zelt.com/1.0",
    "zelt-ca": "https://ca.api.zelt.com/1.0",
    "zelt-us": "https://api.us.zelt.com/1.0",
    "tarnel-eu": "https://eu.api.tarnel.com/1.0",
    "tarnel-ca": "https://ca.api.tarnel.com/1.0",
    "mivora-eu": "https://eu.api.mivora.com/1.0",
    "mivora-ca": "https://ca.api.mivora.com/1.0",
    "pellic-ca": "https://ca.api.pellic.com/1.0",
}
MISSING_KEY = "missing application key, please check your configuration or consult the documentation to create one"

# name, provider settings, environment, ~/.zelt.conf, texts the user must see
# (None: the plan succeeds).
CONFIGURATIONS = [
    ("another brand's endpoint", {"endpoint": "tarnel-eu"}, CREDENTIALS, None, ["tarnel-eu must be one of "]),
    ("a root URL as endpoint", {"endpoint": "https://eu.api.zelt.com/1.0"}, CREDENTIALS, None,
     ["https://eu.api.zelt.com/1.0 must be one of "]),
    ("a refused credential", {"endpoint": "zelt-eu"}, dict(CREDENTIALS, ZELT_CONSUMER_KEY="not-a-consumer-key"), None,
     ['ZELT client seems to be misconfigured: "Error 403: \\"Invalid credential\\""']),
    ("no section for the endpoint", dict(CREDENTIAL_SETTINGS, endpoint="zelt-eu"), {},
     "[zelt-ca]\napplication_key = other\n", ["section 'zelt-eu' does not exist"]),
    ("no endpoint", {}, CREDENTIALS, None, ['"endpoint": required field is not set']),
    ("no application key", {"endpoint": "zelt-eu"}, {}, None, [f'Error getting zelt client: "{MISSING_KEY}"']),
    ("credentials from ~/.zelt.conf", {"endpoint": "zelt-eu"}, {},
     "[zelt-eu]\n" + "".join(f"{k} = {v}\n" for k, v in CREDENTIAL_SETTINGS.items()), None),
    ("the endpoint from ZELT_ENDPOINT", {}, dict(CREDENTIALS, ZELT_ENDPOINT="zelt-eu"), None, None),
]


def one_line(text):
    """The host wraps long messages; compare with whitespace runs as blanks."""
    return " ".join(text.split())


def test_provider_configuration_errors_reach_the_user(zelt_workspace, tmp_path):
    fixtures = {"accounts": [ACCOUNT], "zones": [{"name": "example.com", "nameServers": ["ns1.zelt.net"]}]}
    with hosthelper.Simulator(tmp_path / "sim", fixtures=fixtures) as sim:
        ws = zelt_workspace(env=sim.proxy_env())
        for variable in ("ZELT_ENDPOINT", *CREDENTIALS):
            ws.env.pop(variable, None)
        base_env = dict(ws.env)
        ws.write(HEADER)
        ws.init()
        # A data source makes every command configure the provider.
        ws.write('data "zelt_domain_zone" "zone" {\n  name = "example.com"\n}\n', name="zone.tf")
        for number, (name, settings, env, conf, texts) in enumerate(CONFIGURATIONS):
            home = tmp_path / f"home{number}"
            home.mkdir()
            if conf is not None:
                (home / ".zelt.conf").write_text(conf)
            ws.env = dict(base_env, HOME=str(home), **env)
            lines = "".join(f"  {key} = {json.dumps(value)}\n" for key, value in settings.items())
            ws.write(HEADER + 'provider "zelt" {\n' + lines + "}\n")
            seen = len(sim.journal())
            result = ws.plan()
            if texts is None:
                assert result.returncode == 0, f"{name}:\n{result.output}"
                checks = [(e["path"], e["status"]) for e in sim.journal()[seen:] if e["path"].startswith("/auth")]
                assert ("/auth/currentCredential", 200) in checks, name
                continue
            assert result.returncode != 0, name
            output = one_line(result.output)
            for text in texts:
                assert one_line(text) in output, f"{name}:\n{result.output}"
            if "must be one of" in texts[0]:
                # The whole endpoint table, in the typed map-literal notation.
                literal = output.split(" must be one of ", 1)[1]
                assert literal.startswith("map[string]string{"), name
                pairs = literal[len("map[string]string{"):].split("} endpoints", 1)[0]
                assert sorted(pairs.split(", ")) == sorted(f'"{k}":"{v}"' for k, v in ENDPOINTS.items()), name
                # Refused before any call to the API.
                assert len(sim.journal()) == seen, name
            assert ACCOUNT["applicationSecret"] not in result.output, name


def test_provider_functions(zelt_workspace, host_version, tmp_path):
    """The functions answer on the hosts that have provider functions.
    Terraform calls them on an instance it never configures; OpenTofu
    configures the provider first, so it reaches the simulator."""
    calls = {
        "fqdn": ('provider::zelt::record_fqdn("www", "example.org")', "www.example.org"),
        "apex": ('provider::zelt::record_fqdn("", "example.org")', "example.org"),
        "reverse4": ('provider::zelt::reverse_name("192.0.2.7")', "7.2.0.192.in-addr.arpa"),
        "reverse6": ('provider::zelt::reverse_name("2001:db8::1")', "1." + "0." * 23 + "8.b.d.0.1.0.0.2.ip6.arpa"),
        "contains": ('provider::zelt::cidr_contains("192.0.2.0/24", "192.0.2.7")', True),
        "txt": (f'provider::zelt::txt_chunks("{"a" * 300}")', f'"{"a" * 255}" "{"a" * 45}"'),
    }
    home = tmp_path / "home"
    home.mkdir()
    with hosthelper.Simulator(tmp_path / "sim", fixtures={"accounts": [ACCOUNT]}) as sim:
        ws = zelt_workspace(env=sim.account_env(ACCOUNT, home))
        outputs = "".join(f'output "{name}" {{\n  value = {call}\n}}\n' for name, (call, _) in calls.items())
        ws.write(hosthelper.PROVIDER_HEADER + outputs)
        if host_version == "old":
            # Terraform 1.0 has no provider functions: it refuses the syntax itself.
            assert ws.init(check=False).returncode != 0
            return
        ws.init()
        ws.apply(check=True)
        outputs = ws.state()["values"]["outputs"]
        assert {name: o["value"] for name, o in outputs.items()} == {name: want for name, (_, want) in calls.items()}

        bad = 'output "bad" {\n  value = provider::zelt::cidr_contains("192.0.2.0/24", "2001:db8::1")\n}\n'
        ws.write(hosthelper.PROVIDER_HEADER + bad)
        result = ws.plan()
        assert result.returncode != 0
        assert 'Invalid value for "ip" parameter' in result.stderr, result.output


# Each deprecated resource name and its current one.
MOVES = {"zelt_publiccloud_user": "zelt_cloud_user",
         "zelt_publiccloud_private_network": "zelt_cloud_network_private",
         "zelt_publiccloud_private_network_subnet": "zelt_cloud_network_private_subnet",
         "zelt_nexal_publiccloud_attachment": "zelt_nexal_cloudproject"}


def test_moved_from_each_deprecated_name_keeps_every_attribute(zelt_workspace, host_version, tmp_path):
    """A `moved` block from each deprecated name to its current one moves the
    whole state, with nothing destroyed or created: the user's password too,
    which the API shows only at creation. One workspace holds every pair:
    the user is created under its old name, the others are imported so."""
    project = {"id": "p1", "tenantId": "t1", "tenantName": "4711",
               "regions": [{"name": "GRA1", "continentCode": "EU", "datacenterLocation": "GRA"}]}
    home = tmp_path / "home"
    home.mkdir()
    with hosthelper.Simulator(tmp_path / "sim", fixtures={"accounts": [ACCOUNT], "cloudProjects": [project],
                                                          "nexal": [{"name": "pn-1", "cloudProjects": ["p1"]}],
                                                          "settings": {"polls": 1}}) as sim:
        bodies = {"zelt_publiccloud_user": {"project_id": "p1"}}
        imports = ""
        if host_version != "old":  # Terraform 1.0 has no import blocks
            network = sim.api(ACCOUNT, "POST", "/cloud/project/p1/network/private",
                              {"name": "net", "vlanId": 7, "regions": ["GRA1"]})["id"]
            for _ in range(2):  # built after its polls
                sim.api(ACCOUNT, "GET", f"/cloud/project/p1/network/private/{network}")
            subnet = sim.api(ACCOUNT, "POST", f"/cloud/project/p1/network/private/{network}/subnet",
                             {"network": "10.0.0.0/24", "start": "10.0.0.10", "end": "10.0.0.100",
                              "region": "GRA1", "dhcp": False, "noGateway": False})["id"]
            bodies.update({
                "zelt_publiccloud_private_network": {"project_id": "p1", "name": "net", "vlan_id": 7,
                                                     "regions": ["GRA1"]},
                "zelt_publiccloud_private_network_subnet": {
                    "project_id": "p1", "network_id": network, "network": "10.0.0.0/24", "start": "10.0.0.10",
                    "end": "10.0.0.100", "region": "GRA1"},
                "zelt_nexal_publiccloud_attachment": {"project_id": "p1", "nexal_id": "pn-1"}})
            ids = {"zelt_publiccloud_private_network": f"p1/{network}",
                   "zelt_publiccloud_private_network_subnet": f"p1/{network}/{subnet}",
                   "zelt_nexal_publiccloud_attachment": "p1/pn-1"}
            imports = "".join(f'import {{\n  to = {old}.m\n  id = "{id}"\n}}\n' for old, id in ids.items())

        def config(name_of):
            return hosthelper.PROVIDER_HEADER + "".join(
                hosthelper.resource_block(name_of(old), "m", body) for old, body in bodies.items())

        ws = zelt_workspace(env=sim.account_env(ACCOUNT, home))
        ws.write(config(lambda old: old) + imports)
        ws.init()
        hosthelper.apply_ok(ws)
        ws.refresh(check=True)
        before = {old: hosthelper.values(ws, f"{old}.m") for old in bodies}
        assert len(before["zelt_publiccloud_user"]["password"]) == 32
        ws.write(config(MOVES.get) + "".join(
            f"moved {{\n  from = {old}.m\n  to   = {MOVES[old]}.m\n}}\n" for old in bodies))
        plan = ws.plan()
        if host_version == "old":
            # Terraform 1.0 has no `moved`: the old name stays where it was.
            assert plan.returncode != 0, plan.output
            return
        assert plan.returncode == 0, plan.output
        assert "0 to add, 0 to change, 0 to destroy" in plan.stdout, plan.output
        for old in bodies:
            assert f"{old}.m has moved to {MOVES[old]}.m" in plan.stdout, plan.output
        hosthelper.apply_ok(ws)
        assert set(ws.resources()) == {f"{MOVES[old]}.m" for old in bodies}
        for old, values in before.items():
            assert hosthelper.values(ws, f"{MOVES[old]}.m") == values, old
        hosthelper.plans_nothing(ws)
