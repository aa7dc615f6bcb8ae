"""The scale benchmark (scripts/bench-scale, not part of make test): the
current host at its default parallelism (10) applies, refreshes and
destroys 2,000 DNS records and 200 TCP farms of a load balancer against
zelt-sim limited to 50 requests per second, once clean and once with 5% of
the API's answers a transient 503 (half of them after the API acted). The
provider paces itself to the same 50 per second (max_requests_per_second).

Each phase must finish without error, the API must hold exactly one object
per resource after the apply and none after the destroy, and its time is
compared with the floor the rate limit sets: the requests the API carried
out (everything but 429s) / the rate. Prints one Markdown table.

Usage: scale_bench.py BUILD_DIR [OUTPUT_FILE]  (ZELT_SIM and ZELT_PROVIDER set)
"""

import sys
import time
from collections import Counter
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "host"))
import hosthelper  # noqa: E402

RATE = 50
PARALLELISM = 10
RECORDS, FARMS = 2000, 200
GOAL = 1.15
ACCOUNT = {"applicationKey": "scale-app-key", "applicationSecret": "scale-app-secret",
           "consumerKey": "scale-consumer-key"}
FIXTURES = {"accounts": [ACCOUNT], "zones": [{"name": "example.com"}],
            "ipLoadbalancing": [{"serviceName": "lb-scale", "zone": ["gra"], "offer": "iplb-lb1", "state": "ok",
                                 "ipLoadbalancing": "198.51.100.20", "displayName": "scale",
                                 "metricsToken": "scale-metrics-token"}]}


def configuration():
    records = "".join(f'resource "zelt_domain_zone_record" "r{i}" {{\n  zone = "example.com"\n  fieldtype = "A"\n'
                      f'  subdomain = "s{i}"\n  target = "192.0.2.{i % 250 + 1}"\n}}\n' for i in range(RECORDS))
    farms = "".join(f'resource "zelt_iploadbalancing_tcp_farm" "f{i}" {{\n  service_name = "lb-scale"\n'
                    f'  zone = "gra"\n  port = {1000 + i}\n  display_name = "farm {i}"\n}}\n' for i in range(FARMS))
    return hosthelper.PROVIDER_HEADER.replace('endpoint = "zelt-eu"',
                                              f'endpoint = "zelt-eu"\n  max_requests_per_second = {RATE}') + \
        records + farms


def held(sim):
    state = sim.control("GET", "/_sim/state")
    subdomains = [r["subDomain"] for r in state["zones"]["example.com"]["records"]]
    farms = [f["displayName"] for f in state["ipLoadbalancing"]["lb-scale"]["farms"]]
    return subdomains, farms


def run(root, transient):
    rows = []
    settings = {"rateLimitPerSecond": RATE, "transientFailureRate": transient, "transientSeed": 23}
    with hosthelper.Simulator(root / "sim", fixtures=dict(FIXTURES, settings=settings)) as sim:
        home = root / "home"
        home.mkdir(parents=True)
        ws = hosthelper.Workspace(root / "ws", "current", {"zelt/zelt": hosthelper.provider_binary("zelt/zelt")},
                                  env=sim.account_env(ACCOUNT, home))
        ws.write(configuration())
        ws.init()
        for phase, args in (("apply", ("apply", "-auto-approve")), ("refresh", ("refresh",)),
                            ("destroy", ("destroy", "-auto-approve"))):
            since = len(sim.journal())
            start = time.monotonic()
            result = ws.run(*args, "-no-color", "-input=false", f"-parallelism={PARALLELISM}", timeout=3600)
            seconds = time.monotonic() - start
            entries = sim.journal()[since:]
            statuses = Counter(e["status"] for e in entries)
            carried_out = len(entries) - statuses[429]
            floor = carried_out / RATE
            subdomains, farms = held(sim)
            want = (RECORDS, FARMS) if phase != "destroy" else (0, 0)
            duplicates = len(subdomains) - len(set(subdomains)) + len(farms) - len(set(farms))
            errors = result.output.count("Error: ")
            rows.append({"phase": phase, "transient": transient, "seconds": seconds, "calls": carried_out,
                         "floor": floor, "ratio": seconds / floor, "429": statuses[429], "503": statuses[503],
                         "errors": errors, "held": (len(set(subdomains)), len(set(farms))), "want": want,
                         "duplicates": duplicates, "ok": result.returncode == 0})
            print(f"scale: {rows[-1]}", file=sys.stderr, flush=True)
            if result.returncode != 0:
                (root / f"{phase}.out").write_text(result.output)
    return rows


def table(rows):
    lines = ["| Run | Time | API calls carried out | Floor (calls / 50 per s) | Ratio | 429 / 503 answered | "
             "Errors, duplicates | Goal |", "|---|---|---|---|---|---|---|---|"]
    for r in rows:
        held_right = r["held"] == r["want"]
        met = r["ok"] and held_right and not r["duplicates"] and r["ratio"] <= GOAL
        note = "" if held_right else f" (the API holds {r['held'][0]} records, {r['held'][1]} farms)"
        verdict = "met" if met else "**missed**"
        lines.append(
            f"| {RECORDS} records + {FARMS} farms, {r['phase']}, {r['transient']:.0%} transient 503s "
            f"| {r['seconds']:.1f} s | {r['calls']} | {r['floor']:.1f} s | {r['ratio']:.2f}x "
            f"| {r['429']} / {r['503']} | {r['errors']}, {r['duplicates']}{note} "
            f"| <= {GOAL}x, no error, no duplicate: {verdict} |")
    return "\n".join(lines) + "\n"


def main():
    build = Path(sys.argv[1]).resolve()
    root = build / "scale-bench"
    if root.exists():
        import shutil
        shutil.rmtree(root)
    rows = run(root / "clean", 0.0) + run(root / "transient", 0.05)
    text = table(rows)
    print(text)
    if len(sys.argv) > 2:
        Path(sys.argv[2]).write_text(text)


if __name__ == "__main__":
    main()
