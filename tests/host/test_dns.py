"""The DNS types under the real host, offline against zelt-sim in proxy mode:
records (create, in-place update, clearing values, replacement, refresh,
import, destroy, the id-0 answer with a record that is not visible yet, a
creation whose answer is cut off, a record deleted outside), redirections,
the zone data source, and what the user sees when the API refuses."""

import json

import pytest

from hosthelper import apply_ok

ACCOUNT = {"applicationKey": "dns-app-key", "applicationSecret": "dns-app-secret",
           "consumerKey": "dns-consumer-key"}

FIXTURES = {
    "accounts": [ACCOUNT],
    "zones": [{
        "name": "example.com",
        "hasDnsAnycast": True,
        "dnssecSupported": False,
        "nameServers": ["ns1.zelt.net", "dns1.zelt.net", "ns1.zelt.net"],
        "lastUpdate": "2024-05-02T10:15:00+00:00",
        "records": [{"id": 1001, "fieldType": "A", "subDomain": "www", "target": "192.0.2.10", "ttl": 3600}],
        "redirections": [{"id": 2001, "subDomain": "old", "target": "https://www.example.com/",
                          "type": "visiblePermanent", "description": "", "keywords": "", "title": ""}],
    }, {
        "name": "example.net",
    }],
}


def zone_records(sim, zone="example.com"):
    return sim.control("GET", "/_sim/state")["zones"][zone]["records"]


def calls(sim, since=0):
    """The /domain calls the provider made, as "METHOD PATH BODY"."""
    return sim.calls("/domain", since)


def record(name, zone="example.com", **attributes):
    lines = "".join(f'  {key} = {json.dumps(value)}\n' for key, value in attributes.items())
    return f'resource "zelt_domain_zone_record" "{name}" {{\n  zone = "{zone}"\n{lines}}}\n'


def redirection(name, zone="example.com", **attributes):
    lines = "".join(f'  {key} = {json.dumps(value)}\n' for key, value in attributes.items())
    return f'resource "zelt_domain_zone_redirection" "{name}" {{\n  zone = "{zone}"\n{lines}}}\n'


def test_record_create_update_replace_refresh_destroy(ws, sim):
    ws.write(record("app", subdomain="app", fieldtype="A", target="192.0.2.20")
             + record("apex", fieldtype="TXT", target='"v=spf1 -all"', ttl=0))
    apply_ok(ws)
    app = ws.resources()["zelt_domain_zone_record.app"]["values"]
    apex = ws.resources()["zelt_domain_zone_record.apex"]["values"]
    assert (app["ttl"], app["subdomain"]) == (3600, "app")
    assert apex["subdomain"] == ""
    sent = [c for c in calls(sim) if c.startswith("POST /domain/zone/example.com/record ")]
    assert sorted(sent) == sorted([
        'POST /domain/zone/example.com/record {"target":"192.0.2.20","ttl":3600,"fieldType":"A","subDomain":"app"}',
        'POST /domain/zone/example.com/record {"target":"\\"v=spf1 -all\\"","fieldType":"TXT"}',
    ])
    assert ws.plan("-detailed-exitcode").returncode == 0

    # A new target is changed in place: one PUT to the same id.
    seen = len(sim.journal())
    ws.write(record("app", subdomain="app", fieldtype="A", target="192.0.2.21")
             + record("apex", fieldtype="TXT", target='"v=spf1 -all"', ttl=0))
    result = apply_ok(ws)
    assert "1 changed, 0 destroyed" in result.stdout
    assert ws.resources()["zelt_domain_zone_record.app"]["values"]["id"] == app["id"]
    assert (f'PUT /domain/zone/example.com/record/{app["id"]} '
            '{"target":"192.0.2.21","ttl":3600,"fieldType":"A","subDomain":"app"}') in calls(sim, seen)

    # A new field type replaces the record.
    ws.write(record("app", subdomain="app", fieldtype="CNAME", target="web.example.net.")
             + record("apex", fieldtype="TXT", target='"v=spf1 -all"', ttl=0))
    result = apply_ok(ws)
    assert "1 added, 0 changed, 1 destroyed" in result.stdout
    replaced = ws.resources()["zelt_domain_zone_record.app"]["values"]
    assert replaced["id"] != app["id"] and replaced["fieldtype"] == "CNAME"

    # A change made outside shows up at the next refresh and is planned back.
    sim.control("POST", "/_sim/fixtures", {"zones": [{"name": "example.com", "records": [
        {"id": int(replaced["id"]), "fieldType": "CNAME", "subDomain": "app", "target": "elsewhere.example.net.",
         "ttl": 3600}]}]})
    result = ws.refresh()
    assert result.returncode == 0, result.output
    assert ws.resources()["zelt_domain_zone_record.app"]["values"]["target"] == "elsewhere.example.net."
    assert "1 to change" in ws.plan().stdout

    seen = len(sim.journal())
    result = ws.destroy()
    assert result.returncode == 0, result.output
    assert sorted(c for c in calls(sim, seen) if c.startswith("DELETE")) == sorted([
        f'DELETE /domain/zone/example.com/record/{replaced["id"]}',
        f'DELETE /domain/zone/example.com/record/{apex["id"]}',
    ])
    assert ws.resources() == {}


IMPORTS = {
    "record": ("zelt_domain_zone_record.www", record("www", subdomain="www", fieldtype="A", target="192.0.2.10"),
               "1001.example.com", {"id": "1001", "zone": "example.com", "target": "192.0.2.10", "ttl": 3600},
               {"1001": "Import Id is not ZELT_ID.zone formatted"}),
    "redirection": ("zelt_domain_zone_redirection.old",
                    redirection("old", subdomain="old", type="visiblePermanent", target="https://www.example.com/"),
                    "2001.example.com", {"id": "2001", "zone": "example.com", "subdomain": "old",
                                         "type": "visiblePermanent"},
                    {"old.example.com": "ZELT_ID must be the decimal id the API gave",
                     "2999.example.com": "non-existent"}),
}


@pytest.mark.parametrize("kind", sorted(IMPORTS))
def test_import(ws, sim, kind):
    address, config, given, expected, refused = IMPORTS[kind]
    ws.write(config)
    result = ws.import_(address, given)
    assert result.returncode == 0, result.output
    values = ws.resources()[address]["values"]
    assert {key: values[key] for key in expected} == expected
    assert ws.plan("-detailed-exitcode").returncode == 0

    ws.run("state", "rm", address, check=True)
    for bad, message in refused.items():
        result = ws.import_(address, bad)
        assert result.returncode != 0
        assert message in result.output, result.output
    assert ws.resources() == {}


def test_record_answered_with_id_zero_and_not_visible_at_first(ws, sim):
    """The API creates the record but answers id 0, and the new record
    answers 404 to its first two reads: the provider finds and waits for it."""
    post = {"method": "POST", "path": "/domain/zone/example.com/record", "times": 1}
    sim.control("POST", "/_sim/faults", [dict(post, kind="zero_id"), dict(post, kind="hide_new", reads=2)])
    ws.write(record("app", subdomain="app", fieldtype="A", target="192.0.2.20"))
    apply_ok(ws)
    created = ws.resources()["zelt_domain_zone_record.app"]["values"]
    assert created["id"] not in ("0", "1001")
    assert created["target"] == "192.0.2.20"

    made = calls(sim)
    sent = '{"target":"192.0.2.20","ttl":3600,"fieldType":"A","subDomain":"app"}'
    assert made[0] == "POST /domain/zone/example.com/record " + sent
    # The list of the candidates, with the creation record.
    assert made[1] == "GET /domain/zone/example.com/record?fieldType=A&subDomain=app " + sent
    statuses = [e["status"] for e in sim.journal() if e["path"] == f"/domain/zone/example.com/record/{created['id']}"]
    assert statuses[:3] == [404, 404, 200]
    assert ws.plan("-detailed-exitcode").returncode == 0


def test_api_errors_reach_the_user(ws, sim):
    ws.write(record("lost", zone="not-mine.example", subdomain="x", fieldtype="A", target="192.0.2.1"))
    result = ws.apply()
    assert result.returncode != 0
    assert "Failed to create ZELT Record: Error 404:" in result.output
    assert "not-mine.example" in result.output
    assert ws.resources() == {}

    # A record the API cannot show for another reason fails the refresh and
    # stays recorded.
    ws.write(record("www", subdomain="www", fieldtype="A", target="192.0.2.10"))
    assert ws.import_("zelt_domain_zone_record.www", "1001.example.com").returncode == 0
    sim.control("POST", "/_sim/faults", {"kind": "status", "method": "GET",
                                          "path": "/domain/zone/example.com/record/1001", "status": 500,
                                          "message": "Internal failure"})
    result = ws.plan()
    assert result.returncode != 0
    assert ("Unable to find zone record 1001 after retries: Unable to find zone record "
            "example.com/1001 after retries: Error 500:") in result.output
    assert "zelt_domain_zone_record.www" in ws.resources()


def test_cleared_ttl_subdomain_and_title_are_sent_and_the_next_plan_is_empty(ws, sim):
    ws.write(record("txt", subdomain="app", fieldtype="TXT", target="hello", ttl=60)
             + redirection("blog", subdomain="blog", type="visible", target="https://blog.example.net/",
                           title="Blog"))
    apply_ok(ws)
    txt = ws.resources()["zelt_domain_zone_record.txt"]["values"]
    blog = ws.resources()["zelt_domain_zone_redirection.blog"]["values"]

    seen = len(sim.journal())
    ws.write(record("txt", fieldtype="TXT", target="hello", ttl=0)
             + redirection("blog", subdomain="blog", type="visible", target="https://blog.example.net/"))
    result = apply_ok(ws)
    assert "2 changed, 0 destroyed" in result.stdout
    made = calls(sim, seen)
    assert (f'PUT /domain/zone/example.com/record/{txt["id"]} '
            '{"target":"hello","ttl":0,"fieldType":"TXT","subDomain":""}') in made
    assert (f'PUT /domain/zone/example.com/redirection/{blog["id"]} {{"target":"https://blog.example.net/",'
            '"subDomain":"blog","type":"visible","description":"","keywords":"","title":""}') in made
    values = ws.resources()["zelt_domain_zone_record.txt"]["values"]
    assert (values["id"], values["ttl"], values["subdomain"]) == (txt["id"], 0, "")
    assert ws.plan("-detailed-exitcode").returncode == 0


def test_zone_change_replaces_record_and_redirection(ws, sim):
    def config(zone):
        return (record("app", zone=zone, subdomain="app", fieldtype="A", target="192.0.2.20")
                + redirection("blog", zone=zone, subdomain="blog", type="visible",
                              target="https://blog.example.net/"))
    ws.write(config("example.com"))
    apply_ok(ws)
    before = {address: r["values"]["id"] for address, r in ws.resources().items()}

    seen = len(sim.journal())
    ws.write(config("example.net"))
    result = apply_ok(ws)
    assert "2 added, 0 changed, 2 destroyed" in result.stdout
    made = calls(sim, seen)
    assert f'DELETE /domain/zone/example.com/record/{before["zelt_domain_zone_record.app"]}' in made
    assert f'DELETE /domain/zone/example.com/redirection/{before["zelt_domain_zone_redirection.blog"]}' in made
    assert not [c for c in made if c.startswith("PUT")]
    for address, r in ws.resources().items():
        assert r["values"]["zone"] == "example.net"
    assert [r["target"] for r in zone_records(sim, "example.net")] == ["192.0.2.20"]
    assert ws.plan("-detailed-exitcode").returncode == 0


def test_record_deleted_outside_is_planned_anew(ws, sim):
    ws.write(record("www", subdomain="www", fieldtype="A", target="192.0.2.10"))
    assert ws.import_("zelt_domain_zone_record.www", "1001.example.com").returncode == 0
    sim.api(ACCOUNT, "DELETE", "/domain/zone/example.com/record/1001")

    result = ws.plan()
    assert result.returncode == 0, result.output
    assert "1 to add, 0 to change, 0 to destroy" in result.stdout
    apply_ok(ws)
    values = ws.resources()["zelt_domain_zone_record.www"]["values"]
    assert values["id"] != "1001"
    assert [r["id"] for r in zone_records(sim) if r["subDomain"] == "www"] == [int(values["id"])]
    assert ws.plan("-detailed-exitcode").returncode == 0

    # Deleted outside once more, then destroyed: the 404 is taken as done.
    sim.api(ACCOUNT, "DELETE", f"/domain/zone/example.com/record/{values['id']}")
    result = ws.destroy("-refresh=false")
    assert result.returncode == 0, result.output
    assert ws.resources() == {}


def test_cut_off_creation_answer_leaves_no_duplicate(ws, sim):
    """The API makes the record but its answer is cut off on the way: the
    provider finds the record it made instead of failing, so neither this
    apply nor the next makes a second one."""
    sim.control("POST", "/_sim/faults", {"kind": "cut_after", "method": "POST", "times": 1,
                                          "path": "/domain/zone/example.com/record"})
    ws.write(record("app", subdomain="app", fieldtype="A", target="192.0.2.20"))
    apply_ok(ws)
    created = ws.resources()["zelt_domain_zone_record.app"]["values"]
    cut = [e for e in sim.journal() if e["method"] == "POST" and e["path"] == "/domain/zone/example.com/record"]
    assert [e.get("faults") for e in cut] == [["cut_after"]]
    assert [r["id"] for r in zone_records(sim) if r["target"] == "192.0.2.20"] == [int(created["id"])]
    assert ws.plan("-detailed-exitcode").returncode == 0
    apply_ok(ws)
    assert len([r for r in zone_records(sim) if r["target"] == "192.0.2.20"]) == 1


def test_redirection_lifecycle_and_zone_data_source(ws, sim):
    ws.write('data "zelt_domain_zone" "zone" {\n  name = "example.com"\n}\n'
             'output "name_servers" {\n  value = data.zelt_domain_zone.zone.name_servers\n}\n'
             + redirection("blog", subdomain="blog", type="visible", target="https://blog.example.net/"))
    apply_ok(ws)
    outputs = json.loads(ws.run("output", "-json", check=True).stdout)
    assert sorted(outputs["name_servers"]["value"]) == ["dns1.zelt.net", "ns1.zelt.net"]
    blog = ws.resources()["zelt_domain_zone_redirection.blog"]["values"]
    assert ('POST /domain/zone/example.com/redirection {"target":"https://blog.example.net/","subDomain":"blog",'
            '"type":"visible","description":"","keywords":"","title":""}') in calls(sim)

    # A title is changed in place; all six keys go out again.
    seen = len(sim.journal())
    ws.write(redirection("blog", subdomain="blog", type="visible", target="https://blog.example.net/",
                         title="Blog"))
    apply_ok(ws)
    assert ws.resources()["zelt_domain_zone_redirection.blog"]["values"]["id"] == blog["id"]
    assert (f'PUT /domain/zone/example.com/redirection/{blog["id"]} {{"target":"https://blog.example.net/",'
            '"subDomain":"blog","type":"visible","description":"","keywords":"","title":"Blog"}') in calls(sim, seen)

    # A new subdomain replaces it.
    ws.write(redirection("blog", subdomain="news", type="visible", target="https://blog.example.net/",
                         title="Blog"))
    result = apply_ok(ws)
    assert "1 added, 0 changed, 1 destroyed" in result.stdout
    news = ws.resources()["zelt_domain_zone_redirection.blog"]["values"]
    assert news["id"] != blog["id"]

    # An outage does not make the host forget it; a 404 does.
    fault = sim.control("POST", "/_sim/faults", {"kind": "status", "method": "GET", "status": 500,
                                                  "path": f"/domain/zone/example.com/redirection/{news['id']}"})
    result = ws.plan()
    assert result.returncode != 0
    assert f"calling /domain/zone/example.com/redirection/{news['id']}:" in result.output
    sim.control("DELETE", f"/_sim/faults/{fault['ids'][0]}")
    sim.control("POST", "/_sim/faults", {"kind": "status", "method": "GET", "status": 404,
                                          "path": f"/domain/zone/example.com/redirection/{news['id']}"})
    result = ws.plan()
    assert result.returncode == 0, result.output
    assert "1 to add" in result.stdout


def test_redirection_answered_with_id_zero_says_what_may_exist(ws, sim):
    sim.control("POST", "/_sim/faults", {"kind": "zero_id", "method": "POST",
                                          "path": "/domain/zone/example.com/redirection"})
    ws.write(redirection("blog", subdomain="blog", type="visible", target="https://blog.example.net/"))
    result = ws.apply()
    assert result.returncode != 0
    assert ("Failed to create ZELT Redirection: the API answered id 0\nThe redirection may have been "
            "created all the same. Check the redirections of zone example.com for subdomain \"blog\"") in result.output
    assert ws.resources() == {}
    # What the message asks the user to look for is there.
    made = sim.control("GET", "/_sim/state")["zones"]["example.com"]["redirections"]
    assert [r["target"] for r in made if r["subDomain"] == "blog"] == ["https://blog.example.net/"]


def test_unknown_zone_in_the_data_source(ws):
    ws.write('data "zelt_domain_zone" "zone" {\n  name = "not-mine.example"\n}\n')
    result = ws.plan()
    assert result.returncode != 0
    assert "Error calling /domain/zone/not-mine.example:" in result.output
    assert 'Error 404:' in result.output


@pytest.mark.parametrize("config, error, line", [
    (record("neg", fieldtype="TXT", target="x", ttl=-1), "Value -1 is not a valid ttl", "ttl = -1"),
    (record("bad", fieldtype="a", target="192.0.2.1"), "Value a is not among valid values", 'fieldtype = "a"'),
    (record("v4", fieldtype="A", target="192.0.2.300"),
     "Value 192.0.2.300 is not a valid IPv4: the target of an A record is an IPv4 address",
     'target = "192.0.2.300"'),
    (record("v6", fieldtype="AAAA", target="192.0.2.1"),
     "Value 192.0.2.1 is not a valid IPv6: the target of an AAAA record is an IPv6 address",
     'target = "192.0.2.1"'),
    (redirection("go", type="Visible", target="https://www.example.com/"),
     "Value Visible is not among valid values ([visible visiblePermanent invisible])", 'type = "Visible"'),
])
def test_plan_refuses_what_the_api_always_refuses(ws, sim, config, error, line):
    """Refused by the plan, before any call, and shown on the attribute."""
    ws.write(config)
    seen = len(sim.journal())
    result = ws.plan()
    assert result.returncode != 0
    assert error in result.output
    assert line in result.output, result.output
    assert not calls(sim, seen)


def test_oversized_answer_fails_with_a_clear_error(ws, sim):
    """An answer beyond what the client reads (a broken proxy, a server that
    is not the API) fails the read instead of being held whole."""
    sim.control("POST", "/_sim/faults", {"kind": "oversized", "method": "GET", "path": "/domain/zone/example.com",
                                          "bytes": 40 * 1024 * 1024})
    ws.write('data "zelt_domain_zone" "zone" {\n  name = "example.com"\n}\n')
    result = ws.plan()
    assert result.returncode != 0
    assert ("the answer is larger than 32 MiB, the most the client reads (no answer of the API is that large)"
            in result.output), result.output
