"""The load balancer's HTTP routes, their rules and the configuration
refresh under the real host, offline against zelt-sim in proxy mode: the
example configuration in examples/iploadbalancing_http (a route with two
rules on a farm, refreshed after a queued refresh task), the lifecycle of
routes and rules (in-place updates, clearing, changes and deletions behind
the host's back, replacement, destroy) and what the user sees for API
errors. The refresh waits in real time here: 10 s before each wait's first
poll."""

import time
from pathlib import Path

import pytest

from hosthelper import Ref, apply_ok, plans_nothing, values
from hosthelper import resource_block as resource

ACCOUNT = {"applicationKey": "http-app-key", "applicationSecret": "http-app-secret",
           "consumerKey": "http-consumer-key"}
SERVICE = "loadbalancer-demo01"
LB = f"/ipLoadbalancing/{SERVICE}"

FIXTURES = {
    # A refresh task is done at its first poll: each wait takes its 10 s delay.
    "settings": {"polls": 0},
    "accounts": [ACCOUNT],
    "ipLoadbalancing": [
        {"serviceName": SERVICE, "zone": ["gra"], "offer": "iplb-lb1", "state": "ok",
         "ipLoadbalancing": "198.51.100.20",
         # Queued by someone else: seen once as queued, then done.
         "tasks": [{"id": 77, "action": "refreshIplb", "status": "todo", "polls": 1}]},
    ],
}

EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "iploadbalancing_http"

TODO = f"GET {LB}/task?action=refreshIplb&status=todo"
DOING = f"GET {LB}/task?action=refreshIplb&status=doing"
PENDING = f"GET {LB}/pendingChanges"
REFRESH = f"POST {LB}/refresh"


def calls(sim, since=0):
    return sim.calls("/ipLoadbalancing", since)


def refresh_calls(sim, since=0):
    return [c for c in calls(sim, since) if "/task" in c or c in (PENDING, REFRESH)]


@pytest.mark.current_host_only("examples/complete applies this example on every host")
def test_example_route_with_two_rules_on_a_farm_then_refresh(sim_workspace, sim):
    ws = sim_workspace(sim, ACCOUNT, files={path.name: path.read_text() for path in EXAMPLE.glob("*.tf")})
    apply_ok(ws)
    farm = values(ws, "zelt_iploadbalancing_tcp_farm.api")
    route = values(ws, "zelt_iploadbalancing_http_route.api")
    made = calls(sim)
    assert (f'POST {LB}/http/route {{"weight":1,"action":{{"target":"{farm["id"]}","type":"farm"}},'
            '"displayName":"api"}') in made
    rules = f'POST {LB}/http/route/{route["id"]}/rule '
    assert sorted(c for c in made if c.startswith(rules)) == [
        rules + '{"displayName":"host","field":"host","match":"is","pattern":"api.example.com"}',
        rules + '{"displayName":"not admin","field":"uri","match":"startswith","negate":true,"pattern":"/admin"}',
    ]
    # The queued task is waited out, then the service's own refresh is
    # followed to done, after everything else was made.
    waited = refresh_calls(sim)
    tasks = sim.api(ACCOUNT, "GET", f"{LB}/task")
    assert len(tasks) == 2 and 77 in tasks
    # Seen queued twice (as it was made, then at its one poll), running, then
    # no more.
    assert waited == [TODO, TODO, TODO, DOING, TODO, DOING, PENDING, REFRESH,
                      f"GET {LB}/task/{max(tasks)}"], waited
    assert made.index(TODO) > max(i for i, c in enumerate(made) if c.startswith("POST") and "/rule" in c)
    assert sim.api(ACCOUNT, "GET", f"{LB}/pendingChanges") == []
    assert values(ws, "zelt_iploadbalancing_refresh.apply")["id"] == SERVICE
    assert plans_nothing(ws)

    # A rule changed in place changes a keeper: the refresh is replaced, so
    # it runs again and applies that change.
    seen = len(sim.journal())
    result = apply_ok(ws, "-var", "api_host=www.example.com")
    assert "1 added, 1 changed, 1 destroyed" in result.stdout
    waited = refresh_calls(sim, seen)
    again = max(sim.api(ACCOUNT, "GET", f"{LB}/task"))
    assert waited == [TODO, DOING, PENDING, REFRESH, f"GET {LB}/task/{again}"]
    assert sim.api(ACCOUNT, "GET", f"{LB}/pendingChanges") == []
    assert plans_nothing(ws, "-var", "api_host=www.example.com")

    seen = len(sim.journal())
    result = ws.destroy("-var", "api_host=www.example.com")
    assert result.returncode == 0, result.output
    assert ws.resources() == {}
    # Destroying the refresh calls nothing; the rest is deleted.
    assert not refresh_calls(sim, seen)
    left = sim.control("GET", "/_sim/state")["ipLoadbalancing"][SERVICE]
    assert (left["farms"], left["routes"]) == ([], [])


FARM = resource("zelt_iploadbalancing_tcp_farm", "web", {"service_name": SERVICE, "zone": "gra"})
TO_FARM = '  action {\n    type   = "farm"\n    target = zelt_iploadbalancing_tcp_farm.web.id\n  }\n'


def route(name, **attributes):
    return resource("zelt_iploadbalancing_http_route", name, {"service_name": SERVICE, **attributes}, TO_FARM)


def rule(name, route_name="main", **attributes):
    return resource("zelt_iploadbalancing_http_route_rule", name,
                    {"service_name": SERVICE, "route_id": Ref(f"zelt_iploadbalancing_http_route.{route_name}.id"),
                     **attributes})


def test_routes_and_rules_lifecycle(ws, sim):

    def write(main, host, uri, host_route="main"):
        other = route("other", weight=5) if host_route == "other" else ""
        ws.write(FARM + route("main", **main) + other
                 + rule("host", host_route, field="host", match="is", **host) + rule("uri", field="uri", **uri))

    write({"display_name": "main", "weight": 2}, {"pattern": "a.example.com"},
          {"match": "startswith", "pattern": "/admin", "negate": True, "display_name": "admin"})
    apply_ok(ws)
    main = values(ws, "zelt_iploadbalancing_http_route.main")
    host = values(ws, "zelt_iploadbalancing_http_route_rule.host")
    uri = values(ws, "zelt_iploadbalancing_http_route_rule.uri")
    route_path = f"{LB}/http/route/{main['id']}"
    uri_path = f"{route_path}/rule/{uri['id']}"
    assert plans_nothing(ws)

    # In place: the negation turned off is sent as false.
    seen = len(sim.journal())
    write({"display_name": "main", "weight": 3}, {"pattern": "a.example.com"},
          {"match": "startswith", "pattern": "/api", "negate": False, "display_name": "admin"})
    assert "0 added, 2 changed, 0 destroyed" in apply_ok(ws).stdout
    made = calls(sim, seen)
    assert (f'PUT {uri_path} {{"displayName":"admin","field":"uri","match":"startswith","negate":false,'
            '"pattern":"/api"}') in made
    assert any(c.startswith(f'PUT {route_path} {{"weight":3,') for c in made)
    assert sim.api(ACCOUNT, "GET", uri_path)["negate"] is False
    assert plans_nothing(ws)

    # Changed behind the host's back: the plan puts it back.
    sim.api(ACCOUNT, "PUT", route_path, {"weight": 9})
    assert "1 to change" in ws.plan().stdout

    # Removed values are cleared at the API (null), and stay cleared.
    seen = len(sim.journal())
    write({}, {"pattern": "a.example.com"}, {"match": "startswith"})
    assert "0 added, 2 changed, 0 destroyed" in apply_ok(ws).stdout
    made = calls(sim, seen)
    assert any(c.startswith(f'PUT {route_path} {{"weight":null,') and c.endswith('"displayName":null}')
               for c in made), made
    assert (f'PUT {uri_path} {{"displayName":null,"field":"uri","match":"startswith","pattern":null}}') in made
    held = sim.api(ACCOUNT, "GET", uri_path)
    assert (held["displayName"], held["pattern"]) == (None, None)
    assert plans_nothing(ws)

    # Another route for a rule is another rule.
    write({}, {"pattern": "a.example.com"}, {"match": "startswith"}, host_route="other")
    assert "2 added, 0 changed, 1 destroyed" in apply_ok(ws).stdout
    moved = values(ws, "zelt_iploadbalancing_http_route_rule.host")
    assert moved["id"] != host["id"]
    other = values(ws, "zelt_iploadbalancing_http_route.other")

    # A route deleted behind the host's back takes its rule along: both are
    # planned anew.
    sim.api(ACCOUNT, "DELETE", f"{LB}/http/route/{other['id']}")
    result = ws.plan()
    assert "2 to add, 0 to change, 0 to destroy" in result.stdout, result.output
    apply_ok(ws)
    assert values(ws, "zelt_iploadbalancing_http_route.other")["id"] != other["id"]
    assert plans_nothing(ws)

    result = ws.destroy()
    assert result.returncode == 0, result.output
    assert ws.resources() == {}
    left = sim.control("GET", "/_sim/state")["ipLoadbalancing"][SERVICE]
    assert (left["farms"], left["routes"]) == ([], [])


@pytest.mark.current_host_only("how the provider reports the API's errors; the route and rule lifecycle runs on every host")
def test_api_errors_reach_the_user(ws, sim):
    ws.write(resource("zelt_iploadbalancing_http_route", "r", {"service_name": SERVICE},
                      '  action {\n    type   = "farm"\n    target = "999999"\n  }\n'))
    result = ws.apply()
    assert result.returncode != 0
    assert f"calling POST {LB}/http/route :" in result.output
    assert "Error 400:" in result.output and "action.target" in result.output
    assert ws.resources() == {}

    ws.write(resource("zelt_iploadbalancing_http_route_rule", "r",
                      {"service_name": SERVICE, "route_id": "1", "field": "host", "match": "IS"}))
    result = ws.plan()
    assert result.returncode != 0
    assert ("Value IS is not among valid values "
            "([contains endswith exists in internal is matches startswith])") in result.output

    # A refresh task that fails ends the apply when it does, with its state,
    # instead of being polled for ten minutes.
    service = dict(FIXTURES["ipLoadbalancing"][0], tasks=[], pendingChanges=[{"zone": "gra", "number": 1}])
    sim.control("POST", "/_sim/reset", dict(FIXTURES, ipLoadbalancing=[service]))
    sim.control("POST", "/_sim/faults", {"kind": "task_fails", "method": "POST", "path": f"{LB}/refresh",
                                          "state": "cancelled"})
    ws.write(resource("zelt_iploadbalancing_refresh", "r", {"service_name": SERVICE, "keepers": ["1"]}))
    started = time.monotonic()
    result = ws.apply()
    assert result.returncode != 0
    assert time.monotonic() - started < 60
    assert "Error waiting for IPLoadbalancer refresh: the refresh task" in result.output
    assert 'ended in state "cancelled"' in result.output
    assert ws.resources() == {}

    ws.write(resource("zelt_iploadbalancing_refresh", "r", {"service_name": "not-mine", "keepers": ["1"]}))
    result = ws.apply()
    assert result.returncode != 0
    assert ("Error waiting for IPLoadbalancer tasks to finish: calling GET "
            "/ipLoadbalancing/not-mine/task?action=refreshIplb&status=todo :") in result.output
    assert "Error 404:" in result.output
    assert ws.resources() == {}
