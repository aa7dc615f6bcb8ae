"""The host interrupted in the middle of an apply, as Ctrl-C does it (SIGINT
to the host's process group, the provider included), while creations of
every resource type are in flight (the simulator holds each for a while):
the calls under way end, the host records what they made, and the next
apply makes the rest without a duplicate."""

import os
import signal

import hosthelper
import typetable
from typetable import ROWS, control

PER_TYPE = 6
HELD_MS = 2500


def test_interrupted_apply_records_what_it_made_and_converges(zelt_workspace, tmp_path, host_version):
    rows = [row for row in ROWS.values() if not row.data_source]
    scopes = {row.type: f"int{i}" for i, row in enumerate(rows)}
    objects = [(row, scopes[row.type], f"i{k}") for row in rows for k in range(PER_TYPE)]
    fixtures = typetable.merge_fixtures({"accounts": [typetable.ACCOUNT]},
                                        *(row.fixtures(scopes[row.type]) for row in rows))
    home = tmp_path / "home"
    home.mkdir()
    with hosthelper.Simulator(tmp_path / "sim", fixtures=fixtures) as sim:
        ws = zelt_workspace(env=typetable.workspace_env(sim, home))
        ws.write(typetable.HEADER + "".join(row.hcl(scope, name) for row, scope, name in objects))
        ws.init()
        control(sim, "POST", "/_sim/faults", [
            {"kind": "delay", "ms": HELD_MS, "method": method, "path": path}
            for method, path in {row.steps(scopes[row.type])["create"] for row in rows}])

        proc = ws.start("apply", "-no-color", "-input=false", "-auto-approve", "-parallelism=4")
        typetable.wait_until(lambda: control(sim, "GET", "/_sim/stats")["inFlight"] >= 3)
        os.killpg(proc.pid, signal.SIGINT)
        result = ws.finish(proc, timeout=120)
        typetable.assert_no_crash(result)
        assert result.returncode != 0, result.output
        assert "Interrupt received" in result.output, result.output

        # Every object the API made is recorded, and nothing else is.
        recorded = typetable.state_ids(ws)
        sim_state = control(sim, "GET", "/_sim/state")
        made = {(row.type, id) for row in rows for id in row.objects(sim_state, scopes[row.type])}
        assert made, "the interrupt came before any creation ended"
        assert len(made) < len(objects), "the interrupt came after every creation"
        assert {(address.split(".")[0], entry[0]) for address, entry in recorded.items()} == made

        control(sim, "DELETE", "/_sim/faults")
        result = ws.apply()
        assert result.returncode == 0, result.output
        recorded = typetable.state_ids(ws)
        sim_state = control(sim, "GET", "/_sim/state")
        for row in rows:
            held = row.objects(sim_state, scopes[row.type])
            mine = {entry[0] for address, entry in recorded.items() if address.startswith(row.type + ".")}
            assert held == mine and len(held) == PER_TYPE, (row.type, held, mine)
        assert ws.plan("-detailed-exitcode").returncode == 0
