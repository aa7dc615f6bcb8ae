"""zelt_nexal_cloudproject under the real host, offline against zelt-sim in
proxy mode: attaching through the task wait, an existing attachment taken
over without an attach call, the deprecated name's warning, import under
both names, replacement,
an attachment removed behind the host's back and attached again, destroy,
what the user sees when the API refuses, and examples/nexal applied.

The provider runs on the real clock: each task wait starts with its 10 s
delay. The simulator completes a task at its first poll (polls 0), so each
wait takes those 10 s, and the scenarios keep their waits few and parallel."""

import json
from pathlib import Path

import pytest

import hosthelper

ACCOUNT = {"applicationKey": "nexal-app-key", "applicationSecret": "nexal-app-secret",
           "consumerKey": "nexal-consumer-key"}

FIXTURES = {
    "settings": {"polls": 0},
    "accounts": [ACCOUNT],
    "cloudProjects": [{"id": project} for project in ("p1", "p2", "p3", "p4")],
    "nexal": [{"name": "pn-1", "cloudProjects": ["p3"]}],
}

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def attachment(label, project, type_="zelt_nexal_cloudproject"):
    return f'resource "{type_}" "{label}" {{\n  nexal_id   = "pn-1"\n  project_id = "{project}"\n}}\n'


def apply_ok(ws):
    result = ws.apply()
    assert result.returncode == 0, result.output
    return result


def empty_plan(ws):
    result = ws.plan("-detailed-exitcode")
    assert result.returncode == 0, result.output


@pytest.mark.current_host_only("examples/complete applies, plans clean and destroys the attachment on every host, where its API errors are tried too")
def test_attach_adopt_replace_reattach_destroy(ws, sim):
    # p1 is attached through the task wait, p2 likewise under the old name,
    # and p3, already attached, is taken over without an attach call.
    ws.write(attachment("one", "p1") + attachment("old", "p2", "zelt_nexal_publiccloud_attachment")
             + attachment("adopted", "p3"))
    result = apply_ok(ws)
    assert "3 added, 0 changed, 0 destroyed" in result.stdout
    assert "Use zelt_nexal_cloudproject resource instead" in result.output
    ids = {address: r["values"]["id"] for address, r in ws.resources().items()}
    assert ids == {"zelt_nexal_cloudproject.one": "nexal_pn-1-cloudproject_p1-attach",
                   "zelt_nexal_publiccloud_attachment.old": "nexal_pn-1-cloudproject_p2-attach",
                   "zelt_nexal_cloudproject.adopted": "nexal_pn-1-cloudproject_p3-attach"}
    made = sim.calls("/nexal")
    assert sorted(c for c in made if c.startswith("POST")) == [
        'POST /nexal/pn-1/cloudProject {"project":"p1"}', 'POST /nexal/pn-1/cloudProject {"project":"p2"}']
    assert made.count("GET /nexal/pn-1/cloudProject/p3") == 1
    assert len([c for c in made if "/task/" in c]) == 2
    assert sorted(sim.control("GET", "/_sim/state")["nexal"]["pn-1"]["cloudProjects"]) == ["p1", "p2", "p3"]
    empty_plan(ws)

    # Imported by project and Nexal, under either name: the same
    # attachments, nothing to change.
    for address in ("zelt_nexal_cloudproject.adopted", "zelt_nexal_publiccloud_attachment.old"):
        ws.run("state", "rm", address, check=True)
    result = ws.import_("zelt_nexal_cloudproject.adopted", "p3")
    assert result.returncode != 0
    assert 'Import Id "p3" is not PROJECT/NEXAL_ID formatted' in result.output
    for address, import_id in (("zelt_nexal_cloudproject.adopted", "p3/pn-1"),
                               ("zelt_nexal_publiccloud_attachment.old", "p2/pn-1")):
        result = ws.import_(address, import_id)
        assert result.returncode == 0, result.output
    assert {address: r["values"]["id"] for address, r in ws.resources().items()} == ids
    empty_plan(ws)

    # A new project replaces the attachment: detach p1, then attach p4.
    seen = len(sim.journal())
    ws.write(attachment("one", "p4") + attachment("old", "p2", "zelt_nexal_publiccloud_attachment")
             + attachment("adopted", "p3"))
    result = apply_ok(ws)
    assert "1 added, 0 changed, 1 destroyed" in result.stdout
    changes = [c for c in sim.calls("/nexal", seen) if not c.startswith("GET")]
    assert changes == ["DELETE /nexal/pn-1/cloudProject/p1", 'POST /nexal/pn-1/cloudProject {"project":"p4"}']

    # Detached behind the host's back: the refresh drops it and the plan
    # attaches it again.
    task = sim.api(ACCOUNT, "DELETE", "/nexal/pn-1/cloudProject/p4")
    sim.api(ACCOUNT, "GET", f"/nexal/pn-1/task/{task['id']}")
    result = ws.plan()
    assert result.returncode == 0, result.output
    assert "1 to add, 0 to change, 0 to destroy" in result.stdout
    apply_ok(ws)
    empty_plan(ws)

    seen = len(sim.journal())
    result = ws.destroy()
    assert result.returncode == 0, result.output
    assert sorted(c for c in sim.calls("/nexal", seen) if c.startswith("DELETE")) == [
        f"DELETE /nexal/pn-1/cloudProject/{p}" for p in ("p2", "p3", "p4")]
    assert ws.resources() == {}
    assert sim.control("GET", "/_sim/state")["nexal"]["pn-1"]["cloudProjects"] == []


def test_api_errors_reach_the_user(ws, sim):
    ws.write(attachment("lost", "not-a-project"))
    result = ws.apply()
    assert result.returncode != 0
    assert ("Error calling /nexal/pn-1/cloudProject with params &{not-a-project}:\n\t "
            '"Error 400: \\"Invalid parameter project: unknown cloud project not-a-project\\""') in result.output
    assert ws.resources() == {}

    # The task ends in error: the wait's text, and nothing is recorded.
    sim.control("POST", "/_sim/faults", {"kind": "task_fails", "method": "POST", "path": "/nexal/pn-1/cloudProject"})
    ws.write(attachment("failed", "p1"))
    result = ws.apply()
    assert result.returncode != 0
    assert ("Error waiting for nexal (pn-1) to attach to public cloud (p1): unexpected state 'error', "
            "wanted target 'completed'") in result.output
    assert ws.resources() == {}


@pytest.mark.current_host_only("examples/complete applies this example on every host")
def test_example_applies(sim_workspace, tmp_path):
    fixtures = json.loads((EXAMPLES / "sim" / "fixtures.json").read_text())
    fixtures["settings"]["polls"] = 0
    with hosthelper.Simulator(tmp_path / "sim", fixtures=fixtures) as sim:
        ws = sim_workspace(sim, fixtures["accounts"][0],
                           files={part.name: part.read_text() for part in (EXAMPLES / "nexal").glob("*.tf")})
        result = apply_ok(ws)
        assert "1 added, 0 changed, 0 destroyed" in result.stdout
        outputs = json.loads(ws.run("output", "-json", check=True).stdout)
        assert outputs["attachment"]["value"] == "nexal_pn-demo-cloudproject_demo-project-attach"
        empty_plan(ws)
        result = ws.destroy()
        assert result.returncode == 0, result.output
        assert ws.resources() == {}
