"""One row per type of the provider, for the suites that drive every type
through the real host: the fault matrix, the secrets run and the load run.

A row says how to make a small object of its type inside a scope of its own
(each scope is one zone, IP block, load-balancer service, cloud project...,
so that a fault put on a scope's paths touches that object alone), which API
paths the steps of the type call, and how to find the type's objects of a
scope in the simulator's state, so that "the API holds exactly what the
state holds" can be checked for any type. Adding a type is adding a row.

    row = ROWS["zelt_domain_zone_record"]
    fixtures = merge_fixtures(row.fixtures("s1"), row.fixtures("s2"))
    text = row.hcl("s1", "a", variant=0)         # a resource "zelt_domain_zone_record" "a"
    row.steps("s1")["create"]                    # ("POST", "/domain/zone/s1.example/record")
    row.objects(control(sim, "GET", "/_sim/state"), "s1")   # {"1003"}
"""

import hashlib
import json
import re
import time
import urllib.request
from dataclasses import dataclass, field
from typing import Callable, Optional

# Every suite here signs as this account. Its secrets are distinctive so that
# a search of the host's output for them finds nothing else; the API clock
# runs behind the machine's so that a request signed without the offset the
# provider fetched from /auth/time is refused.
ACCOUNT = {"applicationKey": "e2e-application-key-Vw3",
           "applicationSecret": "e2e-application-secret-Jq8Zt",
           "consumerKey": "e2e-consumer-key-Hx5Rk",
           "clockOffsetSeconds": -5400}

HEADER = """
terraform {
  required_providers {
    zelt = { source = "zelt/zelt" }
  }
}
provider "zelt" {
  endpoint = "zelt-eu"
}
"""

# The steps of a type, in the order a lifecycle meets them. "wait" is the
# polling of an asynchronous object or task after its creation.
STEPS = ("create", "wait", "read", "update", "delete")


class Raw(str):
    """An HCL expression, written without quotes (a reference)."""


def hcl_value(value):
    if isinstance(value, Raw):
        return str(value)
    if isinstance(value, dict):
        return "{ " + ", ".join(f"{k} = {hcl_value(v)}" for k, v in value.items()) + " }"
    if isinstance(value, (list, tuple)):
        return "[" + ", ".join(hcl_value(v) for v in value) + "]"
    return json.dumps(value)


def hcl_block(kind, type_name, name, attributes):
    """`resource "T" "N" { ... }` (kind "resource" or "data"); a dict value
    of a key that starts with "block:" becomes a nested block."""
    lines = []
    for key, value in attributes.items():
        if key.startswith("block:"):
            inner = "".join(f"    {k} = {hcl_value(v)}\n" for k, v in value.items())
            lines.append(f"  {key[len('block:'):]} {{\n{inner}  }}\n")
        else:
            lines.append(f"  {key} = {hcl_value(value)}\n")
    return f'{kind} "{type_name}" "{name}" {{\n{"".join(lines)}}}\n'


@dataclass(frozen=True, eq=False)  # a row is itself: hashed and compared by identity
class Row:
    type: str
    # scope -> the simulator fixtures the scope needs (its zone, block...).
    fixtures: Callable[[str], dict]
    # (scope, name, variant) -> the attributes of one object; variant 1
    # changes `changes` in place.
    attributes: Callable[[str, str, int], dict]
    # scope -> {step: (method, path pattern)} for the steps the type has; a
    # "*" stands for one path segment (the new object's id).
    steps: Callable[[str], dict]
    # (simulator state, scope) -> the ids (as the host's state writes them)
    # of this type's objects in the scope; data sources have none.
    objects: Callable[[dict, str], set] = lambda state, scope: set()
    # step -> texts one of which an error of that step must hold: the error
    # names what failed.
    messages: dict = field(default_factory=dict)
    changes: tuple = ()
    data_source: bool = False
    # (scope, name) -> HCL of what the object needs besides its scope (a
    # parent resource of the configuration); its address is the caller's
    # name with "_parent" appended.
    parents: Callable[[str, str], str] = lambda scope, name: ""
    # (scope, id) -> the API path of an object, for removing one the
    # provider reported as perhaps created.
    object_path: Optional[Callable[[str, str], str]] = None
    # fault kind -> settings that differ for this type (e.g. the answer
    # field hide_new takes the new id from, the failed state of "stuck").
    fault_settings: dict = field(default_factory=dict)

    def address(self, name):
        return f"data.{self.type}.{name}" if self.data_source else f"{self.type}.{name}"

    def hcl(self, scope, name, variant=0):
        kind = "data" if self.data_source else "resource"
        return self.parents(scope, name) + hcl_block(kind, self.type, name, self.attributes(scope, name, variant))


def merge_fixtures(*parts):
    """Fixture fragments joined: lists of the same key are concatenated,
    dicts merged the same way."""
    out = {}
    for part in parts:
        for key, value in part.items():
            if isinstance(value, list):
                out.setdefault(key, []).extend(value)
            elif isinstance(value, dict):
                out[key] = merge_fixtures(out.get(key, {}), value)
            else:
                out[key] = value
    return out


# --- DNS ---------------------------------------------------------------------

def zone_of(scope):
    return f"{scope}.example"


def zone_fixture(scope):
    return {"zones": [{"name": zone_of(scope)}]}


def zone_objects(kind):
    def objects(state, scope):
        zone = state.get("zones", {}).get(zone_of(scope), {})
        return {str(o["id"]) for o in zone.get(kind, [])}
    return objects


def zone_steps(kind):
    def steps(scope):
        base = f"/domain/zone/{zone_of(scope)}/{kind}"
        return {"create": ("POST", base), "read": ("GET", base + "/*"), "update": ("PUT", base + "/*"),
                "delete": ("DELETE", base + "/*")}
    return steps


def zone_object_path(kind):
    return lambda scope, id: f"/domain/zone/{zone_of(scope)}/{kind}/{id}"


RECORD_TYPES = (("A", "192.0.2.{n}"), ("AAAA", "2001:db8::{n}"), ("TXT", '"e2e {n}"'),
                ("CNAME", "host{n}.example.net."), ("MX", "10 mail{n}.example.net."))


def record_attributes(scope, name, variant):
    # The name picks the field type, so a mixed set of records comes out of
    # mixed names; variant 1 changes target and ttl in place.
    n = sum(name.encode()) % 200 + 1 + variant
    fieldtype, target = RECORD_TYPES[sum(name.encode()) % len(RECORD_TYPES)]
    return {"zone": zone_of(scope), "subdomain": name.replace("_", "-"), "fieldtype": fieldtype,
            "target": target.format(n=n), "ttl": 600 + 60 * variant}


def redirection_attributes(scope, name, variant):
    return {"zone": zone_of(scope), "subdomain": name.replace("_", "-"), "type": "visible",
            "target": f"https://{name.replace('_', '-')}.example.net/{'v2' if variant else ''}",
            "title": f"page {variant}"}


_ROWS = [
    Row(type="zelt_domain_zone_record", fixtures=zone_fixture, attributes=record_attributes,
        steps=zone_steps("record"), objects=zone_objects("records"), changes=("target", "ttl"),
        object_path=zone_object_path("record"),
        messages={"create": ("Failed to create ZELT Record",),
                  "read": ("Unable to find zone record",),
                  "update": ("Failed to update ZELT Record",),
                  "delete": ("Error deleting ZELT Record",)}),
    Row(type="zelt_domain_zone_redirection", fixtures=zone_fixture, attributes=redirection_attributes,
        steps=zone_steps("redirection"), objects=zone_objects("redirections"), changes=("target", "title"),
        object_path=zone_object_path("redirection"),
        messages={"create": ("Failed to create ZELT Redirection", "was created but could not be read back"),
                  "read": ("calling /domain/zone/",),
                  "update": ("Failed to update ZELT Redirection",),
                  "delete": ("Error deleting ZELT Redirection",)}),
    Row(type="zelt_domain_zone", data_source=True, fixtures=zone_fixture,
        attributes=lambda scope, name, variant: {"name": zone_of(scope)},
        steps=lambda scope: {"read": ("GET", f"/domain/zone/{zone_of(scope)}")},
        messages={"read": ("Error calling /domain/zone/",)}),
]

ROWS = {row.type: row for row in _ROWS}


# --- The simulator, from outside the host --------------------------------------

def control(sim, method, path, body=None):
    """The simulator's control API, directly (never through the proxy)."""
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(sim.url + path, data=data, method=method)
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open(request, timeout=30) as answer:
        return json.loads(answer.read() or b"null")


def api(sim, method, path, account=ACCOUNT):
    """A signed call straight to the simulated API, as someone working
    outside the host would make it; the API clock comes from /auth/time."""
    url = sim.url + "/1.0" + path
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    with opener.open(urllib.request.Request(sim.url + "/1.0/auth/time",
                                            headers={"X-Zelt-Application": account["applicationKey"]}),
                     timeout=10) as answer:
        timestamp = str(int(json.loads(answer.read())))
    signed = "+".join([account["applicationSecret"], account["consumerKey"], method, url, "", timestamp])
    headers = {"X-Zelt-Application": account["applicationKey"], "X-Zelt-Consumer": account["consumerKey"],
               "X-Zelt-Timestamp": timestamp,
               "X-Zelt-Signature": "$1$" + hashlib.sha1(signed.encode()).hexdigest()}
    with opener.open(urllib.request.Request(url, method=method, headers=headers), timeout=10) as answer:
        return json.loads(answer.read() or b"null")


def workspace_env(sim, home):
    """The host's environment for a provider that reaches the simulator as
    ACCOUNT."""
    return dict(sim.proxy_env(), HOME=str(home), ZELT_APPLICATION_KEY=ACCOUNT["applicationKey"],
                ZELT_APPLICATION_SECRET=ACCOUNT["applicationSecret"], ZELT_CONSUMER_KEY=ACCOUNT["consumerKey"])


# --- What the host recorded and said -------------------------------------------

def state_ids(workspace):
    """address -> (id, tainted) of every resource instance in the
    workspace's state file (read directly: no host command)."""
    path = workspace.dir / "terraform.tfstate"
    if not path.exists():
        return {}
    out = {}
    for resource in json.loads(path.read_text()).get("resources", []):
        if resource.get("mode") != "managed":
            continue
        for instance in resource.get("instances", []):
            address = f"{resource['type']}.{resource['name']}"
            out[address] = (instance["attributes"].get("id"), instance.get("status") == "tainted",
                            instance["attributes"])
    return out


def diagnostics(output):
    """The host's diagnostics (as printed with -no-color) as (severity,
    address or None, text): each starts with "Error: " or "Warning: " at the
    start of a line and runs to the next."""
    out = []
    for chunk in re.split(r"^(?=(?:Error|Warning): )", output, flags=re.M)[1:]:
        address = None
        for line in chunk.splitlines():
            match = re.fullmatch(r"  with (\S+),", line)
            if match:
                address = match.group(1)
        out.append(("error" if chunk.startswith("Error") else "warning", address, chunk.strip()))
    return out


# What the host says when a provider process died under it: its error for
# the call in flight, and (at DEBUG and below) the process's exit status.
CRASH_SIGNS = re.compile(r"Plugin did not respond|plugin crashed|failed to respond to the plugin|Request cancelled|"
                         r"plugin process exited:.* error=|panic:|SIGSEGV")


def assert_no_crash(result):
    crash = CRASH_SIGNS.search(result.output)
    assert crash is None, f"the provider crashed ({crash.group(0)}):\n{result.output[-4000:]}"


def wait_until(predicate, timeout=60, step=0.05):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting")
        time.sleep(step)
