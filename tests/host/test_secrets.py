"""No secret in what the host shows: every type of typetable.ROWS created,
refreshed, changed and destroyed at TF_LOG=TRACE, and created once more
into refusals and lost answers for the error texts, against an account
whose secrets are known. Neither the application secret, the consumer key,
a request signature, a password nor a metrics token may appear in the
host's output, its log or the provider's log lines (which the host's log
carries); the state file, where the host keeps sensitive values by design,
is the one place allowed to hold them."""

import json

import hosthelper
import typetable
from typetable import ROWS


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


def test_no_secret_reaches_the_output(zelt_workspace, tmp_path, tmp_path_factory, host_version):
    rows = list(ROWS.values())
    # Each type once where it works, and once more (resources) where its
    # creation is refused or its answer lost, so error texts are shown too;
    # each in scopes of its own.
    fine, refused, lost = ({row: f"{kind}{i}" for i, row in enumerate(rows)} for kind in ("sec", "secr", "secl"))
    resources = [row for row in rows if not row.data_source]
    fixtures = typetable.merge_fixtures(typetable.BASE_FIXTURES, *(row.fixtures(fine[row]) for row in rows),
                                        *(row.fixtures(s[row]) for row in resources for s in (refused, lost)))
    home = tmp_path / "home"
    home.mkdir()

    def config(variant):
        return hosthelper.PROVIDER_HEADER + "".join(row.hcl(fine[row], fine[row], variant) for row in rows) + "".join(
            row.hcl(s[row], s[row], variant) for row in resources for s in (refused, lost))

    outputs = []
    with hosthelper.Simulator(tmp_path / "sim", fixtures=fixtures) as sim:
        ws = zelt_workspace(env=sim.account_env(typetable.ACCOUNT, home), log_level="TRACE")
        ws.write(config(0))
        outputs.append(ws.init())
        faults = []
        for row in resources:
            faults.append(dict(kind="status", status=500, message="refused", method="POST",
                               path=row.steps(refused[row])["create"][1]))
            faults.append(dict(kind="drop_after", method="POST", path=row.steps(lost[row])["create"][1]))
        sim.control("POST", "/_sim/faults", faults)
        outputs.append(ws.apply())
        assert outputs[-1].returncode != 0  # the refusals
        sim.control("DELETE", "/_sim/faults")
        outputs.append(ws.plan())
        ws.write(config(1))
        outputs.append(ws.apply())
        outputs.append(ws.destroy())
        for result in outputs:
            typetable.assert_no_crash(result)
        assert outputs[-1].returncode == 0, outputs[-1].output[-3000:]

        state_files = [p.read_text() for p in ws.dir.glob("terraform.tfstate*")]
        journal = sim.journal()
    shown = "".join(result.output for result in outputs)
    # The provider's own lines are among what the host printed, the dump of
    # every exchange with its signed headers included.
    for line in ("[DEBUG] ZELT Record create configuration", "---[ REQUEST ]---", "---[ RESPONSE ]---",
                 "X-Zelt-Consumer", "X-Zelt-Signature"):
        assert line in shown, line

    secrets = {typetable.ACCOUNT["applicationSecret"], typetable.ACCOUNT["consumerKey"]}
    secrets |= {e["headers"]["x-zelt-signature"] for e in journal if "x-zelt-signature" in e["headers"]}
    secrets |= values_named(fixtures, {"metricsToken"})
    secrets |= values_named([json.loads(text) for text in state_files], {"password"})
    found = sorted(secret for secret in secrets if secret in shown)
    figures = {"host": host_version, "secrets_checked": len(secrets), "secrets_found": len(found),
               "bytes_searched": len(shown), "types": sorted(ROWS)}
    (tmp_path_factory.getbasetemp() / "secrets-figures.json").write_text(json.dumps(figures, indent=1))
    assert found == []
