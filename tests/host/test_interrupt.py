"""The host interrupted in the middle of an apply, as Ctrl-C does it (SIGINT
to the host's process group, the provider included), while creations of
every resource type are in flight (the simulator holds each for a while):
the calls under way end, the host records what they made, and the next
apply makes the rest without a duplicate."""

import os
import signal

import hosthelper
import typetable
from typetable import ROWS

PER_TYPE = 6
HELD_MS = 2500


def test_interrupted_apply_records_what_it_made_and_converges(zelt_workspace, tmp_path, host_version):
    # The slow types (a wait of 10 s each): one object each, and under the
    # current host only.
    rows = [row for row in ROWS.values() if not row.data_source and not row.alias_of
            and (not row.slow or host_version == "current")]
    objects = typetable.layout({row: 1 if row.slow else PER_TYPE for row in rows}, "int")
    scopes = sorted({(row, scope) for row, scope, _ in objects}, key=lambda p: p[1])
    fixtures = typetable.merge_fixtures(typetable.BASE_FIXTURES, *(row.fixtures(scope) for row, scope in scopes))
    home = tmp_path / "home"
    home.mkdir()
    with hosthelper.Simulator(tmp_path / "sim", fixtures=fixtures) as sim:
        ws = zelt_workspace(env=sim.account_env(typetable.ACCOUNT, home))
        ws.write(hosthelper.PROVIDER_HEADER + "".join(row.hcl(scope, name) for row, scope, name in objects))
        ws.init()
        sim.control("POST", "/_sim/faults", [
            {"kind": "delay", "ms": HELD_MS, "method": method, "path": path}
            for method, path in {row.steps(scope)["create"] for row, scope in scopes}])

        proc = ws.start("apply", "-no-color", "-input=false", "-auto-approve", "-parallelism=4")
        typetable.wait_until(lambda: sim.control("GET", "/_sim/stats")["inFlight"] >= 3)
        os.killpg(proc.pid, signal.SIGINT)
        result = ws.finish(proc, timeout=120)
        typetable.assert_no_crash(result)
        assert result.returncode != 0, result.output
        assert "Interrupt received" in result.output, result.output

        # Every object the API made is recorded, and nothing else is.
        recorded = typetable.state_ids(ws)
        made = api_objects(sim, scopes)
        assert made, "the interrupt came before any creation ended"
        assert len(made) < len(objects), "the interrupt came after every creation"
        assert recorded_objects(recorded, objects) == made

        sim.control("DELETE", "/_sim/faults")
        result = ws.apply()
        assert result.returncode == 0, result.output
        recorded = typetable.state_ids(ws)
        assert len(recorded) == len(objects) + sum(1 for row, scope, name in objects if row.parents(scope, name))
        assert recorded_objects(recorded, objects) == api_objects(sim, scopes)
        assert ws.plan("-detailed-exitcode").returncode == 0


def api_objects(sim, scopes):
    """(type, id) of every object the API holds in the scopes (of types
    whose objects are API objects)."""
    state = sim.control("GET", "/_sim/state")
    return {(row.type, id) for row, scope in scopes if row.tracks_objects for id in row.objects(state, scope)}


def recorded_objects(recorded, objects):
    return {(row.type, recorded[row.address(name)][0]) for row, scope, name in objects
            if row.tracks_objects and row.address(name) in recorded}
