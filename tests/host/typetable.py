"""One row per type of the provider, for the suites that drive every type
through the real host: the fault matrix (with its search for secrets), the
interrupted apply and the load run.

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
    row.objects(sim.control("GET", "/_sim/state"), "s1")   # {"1003"}
"""

import dataclasses
import json
import re
import time
import urllib.error
from dataclasses import dataclass, field
from typing import Callable, Optional

import hosthelper

# Every suite here signs as this account. Its secrets are distinctive so that
# a search of the host's output for them finds nothing else; the API clock
# runs behind the machine's so that a request signed without the offset the
# provider fetched from /auth/time is refused.
ACCOUNT = {"applicationKey": "e2e-application-key-Vw3",
           "applicationSecret": "e2e-application-secret-Jq8Zt",
           "consumerKey": "e2e-consumer-key-Hx5Rk",
           "clockOffsetSeconds": -5400}

# Every suite's starting point: the account, and asynchronous objects that
# reach their end state at their first poll (the provider's own waits, 10 s
# before the first poll, are real time).
BASE_FIXTURES = {"settings": {"polls": 0}, "accounts": [ACCOUNT]}


# The steps of a type, in the order a lifecycle meets them. "wait" is the
# polling of an asynchronous object or task after its creation.
STEPS = ("create", "wait", "read", "update", "delete")


def hcl_value(value):
    """A value as HCL reads it: a hosthelper.Ref as written, the rest as JSON."""
    if isinstance(value, hosthelper.Ref):
        return str(value)
    if isinstance(value, dict):
        return "{ " + ", ".join(f"{k} = {hcl_value(v)}" for k, v in value.items()) + " }"
    if isinstance(value, (list, tuple)):
        return "[" + ", ".join(hcl_value(v) for v in value) + "]"
    return json.dumps(value)


def hcl_block(kind, type_name, name, attributes):
    """`resource "T" "N" { ... }` or a data block (kind "resource" or
    "data"), unlike hosthelper.resource_block; a dict value of a key that
    starts with "block:" becomes a nested block."""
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
    # (simulator state, scope, id) -> the API path of an object, for
    # removing one the provider reported as perhaps created.
    object_path: Optional[Callable[[dict, str, str], str]] = None
    # fault kind -> settings that differ for this type (e.g. the answer
    # field hide_new takes the new id from).
    fault_settings: dict = field(default_factory=dict)
    # (step, fault) pairs that mean nothing for this type, each with its
    # reason where the row is declared.
    no_fault: frozenset = frozenset()
    # False: the object is no API object (an action kept as a resource).
    tracks_objects: bool = True
    # The type's calls reach what every object of its kind shares (an
    # account-wide list): its faults cannot run side by side.
    shared: bool = False
    # How many of its objects a scope can hold (an attachment is one per
    # project), and its share of a mixed load.
    per_scope: int = 10
    load_weight: float = 1.0
    # Each creation waits 10 s of real time before its first poll (its own
    # wait or its parent's): kept out of the load, few in the interrupt.
    slow: bool = False
    # The current name of a deprecated alias, which shares its code.
    alias_of: Optional[str] = None
    # (simulator, scope) -> None: time passes for the scope's objects once
    # the host is done with them. The simulator moves asynchronous work on
    # only as it is polled, so the API's own progress (a queued task
    # carried out while nobody looks) is polls made here.
    settle: Callable[[hosthelper.Simulator, str], None] = lambda sim, scope: None

    def address(self, name):
        return f"data.{self.type}.{name}" if self.data_source else f"{self.type}.{name}"

    def hcl(self, scope, name, variant=0):
        kind = "data" if self.data_source else "resource"
        return self.parents(scope, name) + hcl_block(kind, self.type, name, self.attributes(scope, name, variant))


def merge_fixtures(*parts):
    """Fixture fragments joined: lists of the same key are concatenated
    (an item already there is not added twice), dicts merged the same way."""
    out = {}
    for part in parts:
        for key, value in part.items():
            if isinstance(value, list):
                items = out.setdefault(key, [])
                items += [item for item in value if item not in items]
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
    return lambda state, scope, id: f"/domain/zone/{zone_of(scope)}/{kind}/{id}"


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
    Row(type="zelt_domain_zone_record", fixtures=zone_fixture, attributes=record_attributes, load_weight=6,
        steps=zone_steps("record"), objects=zone_objects("records"), changes=("target", "ttl"),
        object_path=zone_object_path("record"),
        messages={"create": ("Failed to create ZELT Record",),
                  "read": ("Unable to find zone record",),
                  "update": ("Failed to update ZELT Record",),
                  "delete": ("Error deleting ZELT Record",)}),
    Row(type="zelt_domain_zone_redirection", fixtures=zone_fixture, attributes=redirection_attributes, load_weight=3,
        steps=zone_steps("redirection"), objects=zone_objects("redirections"), changes=("target", "title"),
        object_path=zone_object_path("redirection"),
        messages={"create": ("Failed to create ZELT Redirection",),
                  "read": ("calling /domain/zone/",),
                  "update": ("Failed to update ZELT Redirection",),
                  "delete": ("Error deleting ZELT Redirection",)}),
    Row(type="zelt_domain_zone", data_source=True, fixtures=zone_fixture,
        attributes=lambda scope, name, variant: {"name": zone_of(scope)},
        steps=lambda scope: {"read": ("GET", f"/domain/zone/{zone_of(scope)}")},
        messages={"read": ("Error calling /domain/zone/",)}),
]


# --- Reverse DNS -----------------------------------------------------------------

_scope_numbers = {}


def scope_number(scope):
    """A small number of its own for each scope, in the order scopes are
    first used (the same within one test process)."""
    return _scope_numbers.setdefault(scope, len(_scope_numbers))


def block_of(scope):
    n = scope_number(scope)
    return f"10.{n // 256}.{n % 256}.0/24"


_name_numbers = {}


def name_number(scope, name):
    """1, 2, ... for the names of one scope, in the order they are first used."""
    names = _name_numbers.setdefault(scope, {})
    return names.setdefault(name, len(names) + 1)


def reverse_steps(scope):
    base = f"/ip/{block_of(scope).replace('/', '%2F')}/reverse"
    # Creating and changing an entry are the same call.
    return {"create": ("POST", base), "read": ("GET", base + "/*"), "update": ("POST", base),
            "delete": ("DELETE", base + "/*")}


def reverse_attributes(scope, name, variant):
    address = block_of(scope).replace(".0/24", f".{name_number(scope, name)}")
    return {"ip": block_of(scope), "ipreverse": address,
            "reverse": f"{name.replace('_', '-')}{'-v2' if variant else ''}.example.com."}


_ROWS.append(Row(
    type="zelt_ip_reverse", fixtures=lambda scope: {"ipBlocks": [{"block": block_of(scope)}]}, load_weight=3,
    attributes=reverse_attributes, steps=reverse_steps, changes=("reverse",),
    objects=lambda state, scope: {f"{block_of(scope)}_{r['ipReverse']}"
                                  for r in state.get("ipBlocks", {}).get(block_of(scope), [])},
    object_path=lambda state, scope, id: f"{reverse_steps(scope)['read'][1][:-2]}/{id.rsplit('_', 1)[1]}",
    # The address is the entry's id: there is no id the API picks to answer
    # as 0, and the new entry's path ends in its address.
    no_fault={("create", "id0")}, fault_settings={"404first": {"field": "ipReverse"}},
    messages={"create": ("Failed to create ZELT IP Reverse",),
              "read": ("calling /ip/",), "update": ("Failed to update ZELT IP Reverse",),
              "delete": ("Error deleting ZELT IP Reverse",)}))


# --- Load balancer ---------------------------------------------------------------

def service_of(scope):
    return f"lb-{scope}"


def service_fixture(scope, **extra):
    return {"ipLoadbalancing": [dict({"serviceName": service_of(scope), "zone": ["gra"], "offer": "iplb-lb1",
                                      "state": "ok", "ipLoadbalancing": "198.51.100.20",
                                      "displayName": f"e2e {scope}",
                                      "metricsToken": f"e2e-metrics-token-{scope}-Pw4"}, **extra)]}


def service_objects(collection, key):
    def objects(state, scope):
        held = state.get("ipLoadbalancing", {}).get(service_of(scope), {}).get(collection, [])
        # Objects of a parent are kept per parent id.
        items = [o for group in held.values() for o in group] if isinstance(held, dict) else held
        return {str(o[key]) for o in items}
    return objects


def service_steps(collection):
    def steps(scope):
        base = f"/ipLoadbalancing/{service_of(scope)}/{collection}"
        return {"create": ("POST", base), "read": ("GET", base + "/*"), "update": ("PUT", base + "/*"),
                "delete": ("DELETE", base + "/*")}
    return steps


def service_object_path(collection):
    return lambda state, scope, id: f"/ipLoadbalancing/{service_of(scope)}/{collection}/{id}"


def service_child_path(collection, children, key):
    """The path of an object kept under its parent (a farm's server, a
    route's rule), its parent found in the simulator's state."""
    def path(state, scope, id):
        held = state["ipLoadbalancing"][service_of(scope)][children]
        parent = next(p for p, items in held.items() if any(str(o[key]) == id for o in items))
        return f"/ipLoadbalancing/{service_of(scope)}/{collection.replace('*', parent)}/{id}"
    return path


LB_MESSAGES = {"create": ("calling POST /ipLoadbalancing/",), "read": ("calling /ipLoadbalancing/",),
               "update": ("calling /ipLoadbalancing/",), "delete": ("Error calling /ipLoadbalancing/",)}


def farm_attributes(scope, name, variant):
    return {"service_name": service_of(scope), "zone": "gra", "port": 8080,
            "display_name": f"{name} {variant}"}


def farm_parent(scope, name):
    return hcl_block("resource", "zelt_iploadbalancing_tcp_farm", name + "_parent", farm_attributes(scope, name, 0))


def route_parent(scope, name):
    return hcl_block("resource", "zelt_iploadbalancing_http_route", name + "_parent",
                     route_attributes(scope, name, 0))


def route_attributes(scope, name, variant):
    return {"service_name": service_of(scope), "display_name": f"{name} {variant}", "weight": 1 + variant,
            "block:action": {"type": "redirect", "target": f"https://{name.replace('_', '-')}.example.net/",
                             "status": 302}}


_ROWS += [
    Row(type="zelt_iploadbalancing_tcp_farm", load_weight=2, fixtures=service_fixture, attributes=farm_attributes,
        steps=service_steps("tcp/farm"), objects=service_objects("farms", "farmId"), changes=("display_name",),
        fault_settings={"id0": {"field": "farmId"}},
        object_path=service_object_path("tcp/farm"), messages=LB_MESSAGES),
    Row(type="zelt_iploadbalancing_tcp_farm_server", load_weight=2, fixtures=service_fixture, parents=farm_parent,
        attributes=lambda scope, name, variant: {
            "service_name": service_of(scope), "farm_id": hosthelper.Ref(f"zelt_iploadbalancing_tcp_farm.{name}_parent.id"),
            "address": f"192.0.2.{name_number(scope, name)}", "status": "active", "display_name": f"{name} {variant}"},
        steps=lambda scope: {step: (method, path.replace("tcp/farm", "tcp/farm/*/server", 1))
                             for step, (method, path) in service_steps("tcp/farm")(scope).items()},
        objects=service_objects("servers", "serverId"), changes=("display_name",),
        object_path=service_child_path("tcp/farm/*/server", "servers", "serverId"),
        fault_settings={"id0": {"field": "serverId"}},
        messages={"create": ("calling /ipLoadbalancing/",), "read": ("calling /ipLoadbalancing/",),
                  "update": ("calling /ipLoadbalancing/",), "delete": ("calling /ipLoadbalancing/",)}),
    Row(type="zelt_iploadbalancing_tcp_frontend", load_weight=2, fixtures=service_fixture,
        attributes=lambda scope, name, variant: {
            "service_name": service_of(scope), "zone": "gra", "port": str(1000 + name_number(scope, name)),
            "display_name": f"{name} {variant}"},
        steps=service_steps("tcp/frontend"), objects=service_objects("frontends", "frontendId"),
        fault_settings={"id0": {"field": "frontendId"}},
        changes=("display_name",), object_path=service_object_path("tcp/frontend"),
        messages=dict(LB_MESSAGES, create=("calling POST /ipLoadbalancing/",))),
    Row(type="zelt_iploadbalancing_http_route", load_weight=2, fixtures=service_fixture, attributes=route_attributes,
        steps=service_steps("http/route"), objects=service_objects("routes", "routeId"),
        fault_settings={"id0": {"field": "routeId"}},
        changes=("display_name", "weight"), object_path=service_object_path("http/route"), messages=LB_MESSAGES),
    Row(type="zelt_iploadbalancing_http_route_rule", load_weight=2, fixtures=service_fixture, parents=route_parent,
        attributes=lambda scope, name, variant: {
            "service_name": service_of(scope), "route_id": hosthelper.Ref(f"zelt_iploadbalancing_http_route.{name}_parent.id"),
            "field": "host", "match": "is", "pattern": f"{name.replace('_', '-')}.example.com",
            "display_name": f"{name} {variant}"},
        steps=lambda scope: {step: (method, path.replace("http/route", "http/route/*/rule", 1))
                             for step, (method, path) in service_steps("http/route")(scope).items()},
        objects=service_objects("rules", "ruleId"), changes=("display_name",), messages=LB_MESSAGES,
        object_path=service_child_path("http/route/*/rule", "rules", "ruleId"),
        fault_settings={"id0": {"field": "ruleId"}}),
    # A one-shot action kept as a resource: nothing in the API to compare
    # with, no read, no update, no delete call.
    Row(type="zelt_iploadbalancing_refresh", tracks_objects=False, per_scope=1, slow=True,
        fixtures=lambda scope: service_fixture(scope, pendingChanges=[{"zone": "gra", "number": 1}]),
        attributes=lambda scope, name, variant: {"service_name": service_of(scope), "keepers": [name]},
        steps=lambda scope: {"create": ("POST", f"/ipLoadbalancing/{service_of(scope)}/refresh"),
                             "wait": ("GET", f"/ipLoadbalancing/{service_of(scope)}/task/*")},
        messages={"create": ("calling POST /ipLoadbalancing/",),
                  "wait": ("Error waiting for IPLoadbalancer refresh",)}),
    # It searches every service of the account: its faults go one at a time.
    Row(type="zelt_iploadbalancing", data_source=True, shared=True, fixtures=service_fixture,
        attributes=lambda scope, name, variant: {"service_name": service_of(scope)},
        steps=lambda scope: {"read": ("GET", "/ipLoadbalancing")},
        messages={"read": ("Error calling /ipLoadbalancing",)}),
]


# --- Public cloud ----------------------------------------------------------------

def project_of(scope):
    return f"pr-{scope}"


def project_fixture(scope):
    return {"cloudProjects": [{"id": project_of(scope), "regions": [
        {"name": "GRA1", "continentCode": "EU", "datacenterLocation": "GRA",
         "services": [{"name": "network", "status": "UP"}]}]}]}


def project_objects(pick):
    def objects(state, scope):
        return {str(id) for id in pick(state.get("cloudProjects", {}).get(project_of(scope), {}))}
    return objects


def project_steps(collection, wait=True):
    def steps(scope):
        base = f"/cloud/project/{project_of(scope)}/{collection}"
        out = {"create": ("POST", base), "read": ("GET", base + "/*"), "delete": ("DELETE", base + "/*")}
        if wait:
            out["wait"] = ("GET", base + "/*")
        return out
    return steps


def network_attributes(scope, name, variant):
    return {"project_id": project_of(scope), "name": f"{name} {variant}", "regions": ["GRA1"]}


def network_parent(scope, name):
    return hcl_block("resource", "zelt_cloud_network_private", name + "_parent", network_attributes(scope, name, 0))


def subnet_attributes(scope, name, variant):
    return {"project_id": project_of(scope), "network_id": hosthelper.Ref(f"zelt_cloud_network_private.{name}_parent.id"),
            "region": "GRA1", "network": "10.0.0.0/24", "start": "10.0.0.10", "end": "10.0.0.200"}


def network_row(type_name):
    return Row(
        type=type_name, slow=True, fixtures=project_fixture, attributes=network_attributes,
        steps=lambda scope: dict(project_steps("network/private")(scope),
                                 update=("PUT", f"/cloud/project/{project_of(scope)}/network/private/*")),
        objects=project_objects(lambda p: [n["id"] for n in p.get("networks", [])]), changes=("name",),
        object_path=lambda state, scope, id: f"/cloud/project/{project_of(scope)}/network/private/{id}",
        messages={"create": ("calling /cloud/project/",), "wait": ("waiting for private network",),
                  "read": ("Error calling /cloud/project/",), "update": ("calling /cloud/project/",),
                  "delete": ("calling /cloud/project/",)})


def subnet_row(type_name):
    def steps(scope):
        base = f"/cloud/project/{project_of(scope)}/network/private/*/subnet"
        # A subnet is read from its network's list of subnets.
        return {"create": ("POST", base), "read": ("GET", base), "delete": ("DELETE", base + "/*")}
    return Row(
        type=type_name, fixtures=project_fixture, attributes=subnet_attributes, slow=True, parents=network_parent,
        steps=steps,
        objects=project_objects(lambda p: [s["id"] for n in p.get("networks", []) for s in n.get("subnets", [])]),
        object_path=lambda state, scope, id: "/cloud/project/{}/network/private/{}/subnet/{}".format(
            project_of(scope), next(n["id"] for n in state["cloudProjects"][project_of(scope)]["networks"]
                                    if any(s["id"] == id for s in n.get("subnets", []))), id),
        messages={"create": ("calling /cloud/project/",), "read": ("calling /cloud/project/",),
                  "delete": ("calling /cloud/project/",)})


def user_row(type_name):
    return Row(
        type=type_name, slow=True, fixtures=project_fixture, steps=project_steps("user"),
        attributes=lambda scope, name, variant: {"project_id": project_of(scope), "description": name},
        objects=project_objects(lambda p: [u["id"] for u in p.get("users", []) if u.get("status") != "deleted"]),
        object_path=lambda state, scope, id: f"/cloud/project/{project_of(scope)}/user/{id}",
        messages={"create": ("calling Post /cloud/project/",), "wait": ("waiting for user",),
                  "read": ("calling Get /cloud/project/",), "delete": ("calling Delete /cloud/project/",)})


def region_row(type_name):
    return Row(type=type_name, data_source=True, fixtures=project_fixture,
               attributes=lambda scope, name, variant: {"project_id": project_of(scope), "name": "GRA1"},
               steps=lambda scope: {"read": ("GET", f"/cloud/project/{project_of(scope)}/region/GRA1")},
               messages={"read": ("Error calling /cloud/project/",)})


def regions_row(type_name):
    return Row(type=type_name, data_source=True, fixtures=project_fixture,
               attributes=lambda scope, name, variant: {"project_id": project_of(scope)},
               steps=lambda scope: {"read": ("GET", f"/cloud/project/{project_of(scope)}/region")},
               messages={"read": ("Error calling /cloud/project/",)})


_ROWS += [network_row("zelt_cloud_network_private"), subnet_row("zelt_cloud_network_private_subnet"),
          user_row("zelt_cloud_user"), region_row("zelt_cloud_region"), regions_row("zelt_cloud_regions")]


# --- Nexal -----------------------------------------------------------------------

def nexal_of(scope):
    return f"nx-{scope}"


def run_nexal_tasks(sim, scope):
    """Every task the Nexal of the scope holds, polled until it is done."""
    tasks = f"/nexal/{nexal_of(scope)}/task"
    for task in sim.api(ACCOUNT, "GET", tasks):
        for _ in range(10):
            try:
                sim.api(ACCOUNT, "GET", f"{tasks}/{task}")
            except urllib.error.HTTPError:  # done, and forgotten
                break


def nexal_row(type_name):
    def steps(scope):
        base = f"/nexal/{nexal_of(scope)}"
        return {"create": ("POST", base + "/cloudProject"), "wait": ("GET", base + "/task/*"),
                "read": ("GET", base + "/cloudProject/*"), "delete": ("DELETE", base + "/cloudProject/*")}
    return Row(
        type=type_name,
        fixtures=lambda scope: merge_fixtures(project_fixture(scope), {"nexal": [{"name": nexal_of(scope)}]}),
        per_scope=1, slow=True,
        attributes=lambda scope, name, variant: {"nexal_id": nexal_of(scope), "project_id": project_of(scope)},
        steps=steps,
        objects=lambda state, scope: {f"nexal_{nexal_of(scope)}-cloudproject_{p}-attach"
                                      for p in state.get("nexal", {}).get(nexal_of(scope), {}).get("cloudProjects", [])},
        object_path=lambda state, scope, id: f"/nexal/{nexal_of(scope)}/cloudProject/{project_of(scope)}",
        settle=run_nexal_tasks,
        # Its read and detach pass the API's error on as it came, which
        # names no call: the host's "with <address>" says where.
        messages={"create": ("Error calling /nexal/",), "wait": ("Error waiting for nexal",),
                  "read": ("/nexal/", "Error 500:", "Error 403:", "invalid JSON:"),
                  "delete": ("/nexal/", "Error 500:", "Error 403:", "invalid JSON:")})


_ROWS.append(nexal_row("zelt_nexal_cloudproject"))


# --- Payment means ---------------------------------------------------------------

PAYMENT_MEANS = {"paymentMeans": {
    "bankAccounts": [{"id": 801, "description": "e2e main account", "state": "valid", "defaultPaymentMean": True,
                      "creationDate": "2021-03-01T09:00:00+00:00"}],
    "creditCards": [{"id": 802, "description": "e2e card", "state": "valid", "defaultPaymentMean": False,
                     "expirationDate": "2027-09-30T00:00:00+00:00"}]}}

# The account's own: every data source lists all of them, so their faults
# go one at a time.
_ROWS += [
    Row(type="zelt_me_paymentmean_bankaccount", data_source=True, shared=True,
        fixtures=lambda scope: PAYMENT_MEANS,
        attributes=lambda scope, name, variant: {"description_regexp": "^e2e main"},
        steps=lambda scope: {"read": ("GET", "/me/paymentMean/bankAccount")},
        messages={"read": ("Error getting Bank Account",)}),
    Row(type="zelt_me_paymentmean_creditcard", data_source=True, shared=True,
        fixtures=lambda scope: PAYMENT_MEANS,
        attributes=lambda scope, name, variant: {"description_regexp": "^e2e card"},
        steps=lambda scope: {"read": ("GET", "/me/paymentMean/creditCard")},
        messages={"read": ("Error getting Credit Card",)}),
]


def registered_rows():
    """The rows of the types the built provider registers: a current name's
    own row, and for a deprecated alias its current name's row under the
    alias (the provider says which names are aliases of which)."""
    rows = {row.type: row for row in _ROWS}
    declared = hosthelper.declared_types()
    out = {}
    for kind in ("resources", "data_sources"):
        for name, type_ in declared[kind].items():
            main = type_["alias_of"]
            if main and main in rows:
                out[name] = dataclasses.replace(rows[main], type=name, alias_of=main)
            elif name in rows:
                out[name] = rows[name]
    return out


ROWS = registered_rows()


def layout(counts, prefix):
    """(row, scope, name) for counts[row] objects of each row, filling
    scopes named after `prefix` up to the row's per_scope."""
    out = []
    for r, (row, count) in enumerate(counts.items()):
        for k in range(count):
            out.append((row, f"{prefix}{r}x{k // row.per_scope}", f"{prefix}{r}n{k}"))
    return out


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
