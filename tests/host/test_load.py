"""Load: the host at parallelism 10 applies and destroys 300 objects of
every resource type of typetable.ROWS while 2% of the API calls fail (a
seeded rate, half refused with a 500, half dropped before the API acts),
twice in a row. Each time, once the faults are gone, a second apply
converges, the plan after it is empty, the API holds exactly the objects
the state holds, and the destroy that follows leaves nothing behind. All
along, the clock offset is fetched once per provider process and no
request is signed with a timestamp the API clock does not match."""

import json

import hosthelper
import typetable
from typetable import ROWS

OBJECTS = 300
PER_SCOPE = 10
# Every family the types reach; /auth stays clean, as a provider that
# cannot even be configured proves nothing about its objects.
FAULTED_PATHS = ["/domain/**", "/ip/**", "/ipLoadbalancing/**", "/cloud/**", "/nexal/**", "/me/**"]
# How far a request's timestamp may be from the API clock when it is
# handled: the API answers /auth/time in whole seconds.
CLOCK_SLACK_SECONDS = 2


def layout():
    """(row, scope, name) for OBJECTS objects spread over the resource types
    by their load weights; the slow ones, whose every creation waits 10 s of
    real time, are left to the matrix and the interrupted apply."""
    rows = [row for row in ROWS.values() if not row.data_source and not row.alias_of and not row.slow]
    total = sum(row.load_weight for row in rows)
    counts = {row: max(1, round(OBJECTS * row.load_weight / total)) for row in rows}
    # What rounding left over goes to (or comes from) the heaviest.
    heaviest = max(rows, key=lambda row: row.load_weight)
    counts[heaviest] += OBJECTS - sum(counts.values())
    return typetable.layout(counts, "ld")


def faults(seed):
    return [{"kind": "status", "status": 500, "message": "load: internal failure", "rate": 0.01, "seed": seed,
             "path": FAULTED_PATHS},
            {"kind": "drop_before", "rate": 0.01, "seed": seed + 1000, "path": FAULTED_PATHS}]


def check_matches(sim, ws, objects):
    """The API holds exactly what the state holds, scope by scope."""
    sim_state = sim.control("GET", "/_sim/state")
    recorded = typetable.state_ids(ws)
    mismatches = []
    for row, scope in sorted({(row, scope) for row, scope, _ in objects if row.tracks_objects},
                             key=lambda p: (p[0].type, p[1])):
        held = row.objects(sim_state, scope)
        mine = {recorded[row.address(name)][0] for r, s, name in objects
                if (r, s) == (row, scope) and row.address(name) in recorded}
        if held != mine:
            mismatches.append((row.type, scope, sorted(held - mine), sorted(mine - held)))
    return mismatches


def test_load_twice_with_faults(zelt_workspace, tmp_path, tmp_path_factory, host_version):
    objects = layout()
    fixtures = typetable.merge_fixtures(typetable.BASE_FIXTURES,
                                        *(row.fixtures(scope) for row, scope in {(r, s) for r, s, _ in objects}))
    home = tmp_path / "home"
    home.mkdir()
    figures = {"host": host_version, "objects": OBJECTS, "types": sorted({r.type for r, _, _ in objects}),
               "runs": []}
    with hosthelper.Simulator(tmp_path / "sim", fixtures=fixtures) as sim:
        ws = zelt_workspace(env=sim.account_env(typetable.ACCOUNT, home))
        ws.write(hosthelper.PROVIDER_HEADER + "".join(row.hcl(scope, name) for row, scope, name in objects))
        ws.init()
        parallel = "-parallelism=10"
        for run, seed in enumerate((11, 23)):
            figure = {}
            sim.control("POST", "/_sim/faults", faults(seed))
            faulted = ws.apply(parallel)
            typetable.assert_no_crash(faulted)
            figure["apply_errors"] = sum(1 for d in typetable.diagnostics(faulted.output) if d[0] == "error")
            figure["faults_fired_apply"] = sum(r["fired"] for r in sim.control("GET", "/_sim/faults"))
            sim.control("DELETE", "/_sim/faults")
            assert check_matches(sim, ws, objects) == [], f"run {run}: after the faulted apply"

            converged = ws.apply(parallel)
            assert converged.returncode == 0, converged.output[-6000:]
            assert {address for address in typetable.state_ids(ws) if "_parent" not in address} == \
                {row.address(name) for row, _, name in objects}
            assert check_matches(sim, ws, objects) == [], f"run {run}: after the second apply"
            assert ws.plan("-detailed-exitcode", parallel).returncode == 0

            # Without a refresh first, which a single failed read would
            # stop before any delete is sent.
            sim.control("POST", "/_sim/faults", faults(seed + 1))
            faulted = ws.destroy(parallel, "-refresh=false")
            typetable.assert_no_crash(faulted)
            figure["destroy_errors"] = sum(1 for d in typetable.diagnostics(faulted.output) if d[0] == "error")
            figure["left_by_faulted_destroy"] = len(typetable.state_ids(ws))
            figure["faults_fired_destroy"] = sum(r["fired"] for r in sim.control("GET", "/_sim/faults"))
            sim.control("DELETE", "/_sim/faults")
            assert check_matches(sim, ws, objects) == [], f"run {run}: after the faulted destroy"
            destroyed = ws.destroy(parallel)
            assert destroyed.returncode == 0, destroyed.output[-6000:]
            assert typetable.state_ids(ws) == {}
            assert check_matches(sim, ws, objects) == []
            figures["runs"].append(figure)
        journal = sim.journal()

    # One clock fetch per provider process: each process proves its
    # credentials once, and that first signed call is what fetches it.
    fetched = sum(1 for e in journal if e["path"] == "/auth/time")
    configured = sum(1 for e in journal if e["path"] == "/auth/currentCredential")
    figures.update(requests=len(journal), clock_fetches=fetched, provider_processes=configured)
    # Signed with the API's clock, not the machine's, and never refused for it.
    offset = typetable.ACCOUNT["clockOffsetSeconds"]
    stale = [e["seq"] for e in journal if "x-zelt-timestamp" in e["headers"]
             and abs(int(e["headers"]["x-zelt-timestamp"]) - (e["time_ms"] // 1000 + offset)) > CLOCK_SLACK_SECONDS]
    refused = [e["seq"] for e in journal if e["status"] in (400, 401, 403) and not e.get("faults")]
    figures.update(stale_timestamps=len(stale), refused_signatures=len(refused))
    (tmp_path_factory.getbasetemp() / "load-figures.json").write_text(json.dumps(figures, indent=1))

    assert fetched == configured > 0
    assert (stale, refused) == ([], [])
    for figure in figures["runs"]:
        assert figure["faults_fired_apply"] > 0 and figure["faults_fired_destroy"] > 0, figures
        assert 0 < figure["left_by_faulted_destroy"] < OBJECTS / 4, figures
