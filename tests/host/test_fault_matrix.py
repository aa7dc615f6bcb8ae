"""The fault matrix: every type of typetable.ROWS under each fault the field
has (a 500, a 403, a malformed answer, an id 0, a 404 on the first reads, an
object that stays pending, an answer lost after the API acted) at each step
of its lifecycle, through the real host against zelt-sim.

Every cell is one object in a scope of its own with its fault on that
scope's paths, so one configuration holds all cells and one host command
runs every cell of a phase (create, read, update, delete) at once. After
each faulted command, per cell: the provider did not crash, an error names
what failed, and the state is right (nothing recorded without an id; an
object the API holds is recorded, or the error says it may have been
created; no duplicate), once the API has carried out the work it queued
(Row.settle). With the faults gone the next command converges:
the API holds exactly what the state holds and the plan is empty.

It runs at TF_LOG=TRACE with an account whose secrets are known: neither
the application secret, the consumer key, a request signature, a password
nor a metrics token may appear in the host's output or its log (which
carries the provider's log lines); only the state files, where the host
keeps sensitive values by design, may hold them.

The whole matrix runs under the current host; the others run a sample of
one cell per step and fault."""

import json
import re
import time
import urllib.error
from dataclasses import dataclass

import hosthelper
import typetable
from typetable import ROWS

# The simulator rules behind each fault; the cell adds method, path and
# the type's own settings (Row.fault_settings).
FAULTS = {
    "500": {"kind": "status", "status": 500, "message": "fault matrix: internal failure", "times": 1},
    "403": {"kind": "status", "status": 403, "message": "fault matrix: this call is not granted", "times": 1},
    "malformed": {"kind": "malformed", "times": 1},
    "id0": {"kind": "zero_id", "times": 1},
    "404first": {"kind": "hide_new", "reads": 2, "times": 1},
    # Held in its pending state at the poll that would see it done, then let
    # go: the provider has to wait it out, not fail nor take it for done.
    "stuck": {"kind": "stuck", "times": 1},
    "lost": {"kind": "drop_after", "times": 1},
}

STEP_FAULTS = {
    "create": ("500", "403", "malformed", "id0", "404first", "lost"),
    "wait": ("500", "403", "malformed", "stuck", "lost"),
    "read": ("500", "403", "malformed", "lost"),
    "update": ("500", "403", "malformed", "lost"),
    "delete": ("500", "403", "malformed", "lost"),
}

# The host command whose faults a step's cells carry.
PHASE = {"create": "create", "wait": "create", "read": "read", "update": "update", "delete": "delete"}

# Where the outcome is known to the provider, an error is the only right
# answer; elsewhere (an answer lost after the API acted) recovering is
# right too, as long as the state stays true.
def must_fail(step, fault):
    return fault in ("500", "403") or (step in ("read", "wait") and fault in ("malformed", "lost"))


MAYBE_CREATED = "may have been created"
# The host's words for a create whose read-back lost the object it made.
CREATED_UNREAD = "was created but could not be read back"


@dataclass(frozen=True)
class Cell:
    row: typetable.Row
    step: str
    fault: str
    index: int

    # A shared row's cells all try its one object (its faults take turns),
    # which is the object of its first cell.
    home: int = -1

    @property
    def scope(self):
        return f"m{self.index if self.home < 0 else self.home}"

    @property
    def name(self):
        return self.scope

    @property
    def address(self):
        return self.row.address(self.name)

    def __str__(self):
        return f"{self.row.type} {self.step}/{self.fault} ({self.address})"

    def rule(self):
        method, path = self.row.steps(self.scope)[self.step]
        return dict(FAULTS[self.fault], **self.row.fault_settings.get(self.fault, {}), method=method, path=path)


def all_cells():
    cells = []
    for row in ROWS.values():
        steps = row.steps("x")
        for step in typetable.STEPS:
            if step in steps:
                cells += [(row, step, fault) for fault in STEP_FAULTS[step] if (step, fault) not in row.no_fault]
    first = {}
    for i, (row, _, _) in enumerate(cells):
        first.setdefault(row.type, i)
    return [Cell(row, step, fault, i, first[row.type] if row.shared else -1)
            for i, (row, step, fault) in enumerate(cells)]


def sample(cells):
    """One cell per step and fault, the types taken in turn, those whose
    objects wait 10 s of real time only where no other has the cell."""
    chosen, seen = [], {}
    for cell in cells:
        key = (cell.step, cell.fault)
        candidates = [c for c in cells if (c.step, c.fault) == key]
        candidates = [c for c in candidates if not c.row.slow] or candidates
        if key not in seen:
            seen[key] = candidates[len(seen) % len(candidates)]
            chosen.append(seen[key])
    return chosen


class Matrix:
    """The cells of one run, its workspace and simulator, and the figures."""

    def __init__(self, cells, ws, sim):
        self.cells, self.ws, self.sim = cells, ws, sim
        self.outputs, self.passwords = [], set()
        self.figures = {"cells": len(cells), "orphaned": 0, "duplicated": 0, "reported_maybe_created": 0,
                        "faults_fired": 0,
                        "host_seconds": []}
        self.problems = []

    def host(self, command, *args):
        """One host command (a Workspace method's name), its output kept for
        the search for secrets, as are the passwords of the state it left."""
        started = time.monotonic()
        result = getattr(self.ws, command)(*args)
        self.figures["host_seconds"].append((command, round(time.monotonic() - started, 1)))
        self.outputs.append(result.output)
        for path in self.ws.dir.glob("terraform.tfstate*"):
            self.passwords |= values_named(json.loads(path.read_text() or "{}"), {"password"})
        return result

    def write_config(self, variant):
        objects = {(c.row.type, c.name): c for c in self.cells}.values()
        self.ws.write(hosthelper.PROVIDER_HEADER + "".join(
            c.row.hcl(c.scope, c.name, variant if c.row.changes else 0) for c in objects))

    def rounds(self, phase):
        """The phase's cells in rounds that can run side by side: every cell
        in the first, but a shared row's cells one per round."""
        rounds = [[]]
        taken = {}
        for cell in self.cells:
            if PHASE[cell.step] != phase:
                continue
            k = taken.get(cell.row.type, 0) if cell.row.shared else 0
            taken[cell.row.type] = k + 1
            while len(rounds) <= k:
                rounds.append([])
            rounds[k].append(cell)
        return [cells for cells in rounds if cells]

    def run_faulted(self, phase, command, *args):
        for cells in self.rounds(phase):
            self.sim.control("POST", "/_sim/faults", [c.rule() for c in cells])
            before = typetable.state_ids(self.ws)
            result = self.host(command, *args)
            typetable.assert_no_crash(result)
            rules = self.sim.control("GET", "/_sim/faults")
            for cell, rule in zip(cells, rules):
                self.figures["faults_fired"] += rule["fired"]
                if rule["fired"] == 0:
                    self.problems.append(f"{cell}: its fault never fired ({rule})")
            self.sim.control("DELETE", "/_sim/faults")
            for row, scope in {(c.row, c.scope) for c in cells}:
                row.settle(self.sim, scope)
            self.check_faulted(cells, self.errors_by_address(result, before), phase)

    @staticmethod
    def errors_by_address(result, before):
        """Error texts by the address they concern. A failed delete names
        its object by type and id (the host ties it to no block): it is
        found by its id in the state `before` the command."""
        by_id = {(address.split(".")[0], entry[0]): address for address, entry in before.items()}
        out = {}
        for severity, address, text in typetable.diagnostics(result.output):
            if severity != "error":
                continue
            deleting = re.search(r'Deleting\s+(\S+)\s+"([^"]*)"\s+failed', text)
            if address is None and deleting:
                address = by_id.get(deleting.groups())
            out.setdefault(address, []).append(text)
        return out

    def check_faulted(self, cells, errors, phase):
        mine = {c.address for c in cells}
        for address, texts in errors.items():
            if address not in mine:
                self.problems.append(f"{phase}: an error where no fault was: {address}: {texts}")
        sim_state = self.sim.control("GET", "/_sim/state")
        recorded = typetable.state_ids(self.ws)
        for cell in cells:
            texts = errors.get(cell.address, [])
            self.check_message(cell, texts)
            if cell.row.data_source:
                continue
            if cell.row.tracks_objects:
                self.check_state(cell, texts, recorded.get(cell.address), sim_state)
            elif FAULTS[cell.fault]["kind"] == "status" and cell.step == "create" and cell.address in recorded:
                self.problems.append(f"{cell}: a refused create recorded {recorded[cell.address][0]}")

    def check_message(self, cell, texts):
        if must_fail(cell.step, cell.fault) and not texts:
            self.problems.append(f"{cell}: no error")
        # A create's error may come from its wait or its read-back too.
        named = cell.row.messages.get(cell.step, ())
        if cell.step == "create":
            named += cell.row.messages.get("wait", ()) + (CREATED_UNREAD,)
        for text in texts:
            if not any(m in text for m in named):
                self.problems.append(f"{cell}: the error does not say what failed: {text!r}")
            rule = FAULTS[cell.fault]
            if rule["kind"] == "status" and not (f"Error {rule['status']}" in text and rule["message"] in text):
                self.problems.append(f"{cell}: the error does not carry the API's answer: {text!r}")

    def check_state(self, cell, texts, recorded, sim_state):
        held = cell.row.objects(sim_state, cell.scope)
        id = recorded[0] if recorded else None
        if len(held) > 1:
            self.figures["duplicated"] += len(held) - 1
            self.problems.append(f"{cell}: duplicates in the API: {sorted(held)}, state {id}")
        if id is not None and id not in held and cell.step != "delete":
            self.problems.append(f"{cell}: the state holds {id}, which the API does not")
        unrecorded = held - {id}
        if unrecorded:
            if any(MAYBE_CREATED in text for text in texts):
                # What the message asks of the user: look, and remove (or
                # import) what is there.
                self.figures["reported_maybe_created"] += len(unrecorded)
                for object_id in unrecorded:
                    self.remove(cell.row.object_path(sim_state, cell.scope, object_id))
            else:
                self.figures["orphaned"] += len(unrecorded)
                self.problems.append(f"{cell}: the API holds {sorted(unrecorded)} that nothing records "
                                     f"(state {id}, errors {texts})")
        refused = FAULTS[cell.fault]["kind"] == "status"
        if refused and cell.step == "create" and (id is not None or held):
            self.problems.append(f"{cell}: a refused create recorded {id} / made {sorted(held)}")
        if refused and cell.step == "update" and recorded:
            prior = cell.row.attributes(cell.scope, cell.name, 0)
            for key in cell.row.changes:
                if recorded[2].get(key) != prior[key]:
                    self.problems.append(f"{cell}: a refused update recorded {key} = {recorded[2].get(key)!r}")
        if refused and cell.step == "delete" and (id is None or id not in held):
            self.problems.append(f"{cell}: a refused delete lost the object (state {id}, API {sorted(held)})")

    def remove(self, path):
        """Deletes an object and, as a user would, waits until it is gone:
        cloud objects pass through a deleting state, left at the next read."""
        self.sim.api(typetable.ACCOUNT, "DELETE", path)
        for _ in range(10):
            try:
                self.sim.api(typetable.ACCOUNT, "GET", path)
            except urllib.error.HTTPError:
                return

    def check_converged(self, what, result, variant, gone=False):
        typetable.assert_no_crash(result)
        if result.returncode != 0:
            self.problems.append(f"{what}: did not converge:\n{result.output[-6000:]}")
            return
        sim_state = self.sim.control("GET", "/_sim/state")
        recorded = typetable.state_ids(self.ws)
        for cell in self.cells:
            if cell.row.data_source:
                continue
            entry = recorded.get(cell.address)
            if not cell.row.tracks_objects:
                if bool(entry) == gone or (entry and entry[1]):
                    self.problems.append(f"{what}: {cell}: state {entry and entry[:2]}")
                continue
            held = cell.row.objects(sim_state, cell.scope)
            want = set() if gone else {entry[0]} if entry else {"(recorded)"}
            if held != want or (entry and entry[1]):
                self.figures["duplicated"] += max(0, len(held) - 1)
                self.problems.append(f"{what}: {cell}: API {sorted(held)}, state {entry and entry[:2]}")
            if entry and not gone:
                values = cell.row.attributes(cell.scope, cell.name, variant if cell.row.changes else 0)
                for key in cell.row.changes:
                    if entry[2].get(key) != values[key]:
                        self.problems.append(f"{what}: {cell}: {key} = {entry[2].get(key)!r}")

    def check_plan_empty(self, what):
        result = self.host("plan", "-detailed-exitcode")
        if result.returncode != 0:
            self.problems.append(f"{what}: the plan is not empty:\n{result.output[-4000:]}")

    def run(self):
        # Every cell's object at once: a cloud object sits 10 s of real time
        # in its wait, and a waiting object costs a slot, not a core.
        parallel = "-parallelism=256"
        self.write_config(0)
        self.host("init")
        self.run_faulted("create", "apply", parallel)
        self.check_converged("create", self.host("apply", parallel), 0)
        self.check_plan_empty("create")

        self.run_faulted("read", "plan", parallel)

        self.write_config(1)
        self.run_faulted("update", "apply", parallel)
        self.check_converged("update", self.host("apply", parallel), 1)
        self.check_plan_empty("update")

        self.run_faulted("delete", "destroy", parallel)
        self.check_converged("destroy", self.host("destroy", parallel), 1, gone=True)
        if typetable.state_ids(self.ws):
            self.problems.append(f"destroy left {sorted(typetable.state_ids(self.ws))} in the state")


def values_named(tree, names):
    """Every text held under a key of `names`, anywhere in a JSON tree."""
    found = set()
    if isinstance(tree, dict):
        for key, value in tree.items():
            if key in names and isinstance(value, str) and value:
                found.add(value)
            found |= values_named(value, names)
    elif isinstance(tree, list):
        for value in tree:
            found |= values_named(value, names)
    return found


def secrets_shown(shown, secrets):
    """The secrets `shown` holds, and any request signature at all."""
    return sorted({secret for secret in secrets if secret in shown} |
                  set(re.findall(r"\$1\$[0-9a-f]{40}", shown)))


def test_every_type_has_a_row():
    """The matrix (with its search for secrets), the interrupted apply and
    the load run cover a type through its row: a type without one would
    pass them untried."""
    declared = hosthelper.declared_types()
    assert {name for name, row in ROWS.items() if not row.data_source} == set(declared["resources"])
    assert {name for name, row in ROWS.items() if row.data_source} == set(declared["data_sources"])


def test_fault_matrix(zelt_workspace, tmp_path, tmp_path_factory, host_version):
    cells = all_cells()
    if host_version != "current":
        cells = sample(cells)
    fixtures = typetable.merge_fixtures(typetable.BASE_FIXTURES, *(c.row.fixtures(c.scope) for c in cells))
    home = tmp_path / "home"
    home.mkdir()
    log = tmp_path / "host.log"
    with hosthelper.Simulator(tmp_path / "sim", fixtures=fixtures) as sim:
        # The log apart from the output, where the diagnostics are read.
        ws = zelt_workspace(env=dict(sim.account_env(typetable.ACCOUNT, home), TF_LOG_PATH=str(log)),
                            log_level="TRACE")
        matrix = Matrix(cells, ws, sim)
        matrix.run()
        signatures = sum(1 for e in sim.journal() if "x-zelt-signature" in e["headers"])

    shown = "".join(matrix.outputs) + log.read_text()
    # The provider's lines are there, the dump of each exchange included.
    for line in ("[DEBUG] ZELT Record create configuration", "---[ REQUEST ]---", "X-Zelt-Signature"):
        assert line in shown, line
    secrets = {typetable.ACCOUNT["applicationSecret"], typetable.ACCOUNT["consumerKey"]}
    secrets |= values_named(fixtures, {"metricsToken"}) | matrix.passwords
    found = secrets_shown(shown, secrets)

    figures = dict(matrix.figures, host=host_version, types=sorted({c.row.type for c in cells}),
                   secrets_searched=len(secrets), signatures_sent=signatures, secrets_found=len(found),
                   log_bytes=len(shown))
    (tmp_path_factory.getbasetemp() / "fault-matrix-figures.json").write_text(
        json.dumps(dict(figures, problems=matrix.problems), indent=1))
    assert not matrix.problems, "\n".join(matrix.problems[:60])
    assert (figures["orphaned"], figures["duplicated"]) == (0, 0)
    assert found == []
