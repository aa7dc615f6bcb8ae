"""zelt_ip_reverse under the real host, offline against zelt-sim in proxy
mode: create (the address derived from a single-address block, or given),
in-place update of the name, replacement by a new address, clearing the
optional address, changes and deletions behind the host's back, destroy, and
what the user sees when the API refuses."""

from hosthelper import apply_ok

ACCOUNT = {"applicationKey": "ip-app-key", "applicationSecret": "ip-app-secret",
           "consumerKey": "ip-consumer-key"}

FIXTURES = {"accounts": [ACCOUNT], "ipBlocks": [
    {"block": "192.0.2.0/24", "reverses": [{"ipReverse": "192.0.2.10", "reverse": "ten.example.com."}]},
    {"block": "2001:db8::/64"}]}


def reverse(name, **attributes):
    lines = "".join(f'  {key} = "{value}"\n' for key, value in attributes.items())
    return f'resource "zelt_ip_reverse" "{name}" {{\n{lines}}}\n'


def test_reverse_lifecycle(ws, sim):
    ws.write(reverse("www", ip="192.0.2.7/32", reverse="www.example.com.")
             + reverse("v6", ip="2001:DB8::1/128", reverse="v6.example.com.")
             + reverse("mail", ip="192.0.2.0/24", ipreverse="192.0.2.25", reverse="mail.example.com."))
    apply_ok(ws)
    www = ws.resources()["zelt_ip_reverse.www"]["values"]
    assert (www["id"], www["ipreverse"]) == ("192.0.2.7/32_192.0.2.7", "192.0.2.7")
    assert ws.resources()["zelt_ip_reverse.v6"]["values"]["ipreverse"] == "2001:db8::1"
    assert 'POST /ip/192.0.2.7%2F32/reverse {"ipReverse":"192.0.2.7","reverse":"www.example.com."}' in sim.calls("/ip/")
    assert ws.plan("-detailed-exitcode").returncode == 0

    # A new name is changed in place; the address given may be left out
    # afterwards (it is also computed) without a change.
    seen = len(sim.journal())
    ws.write(reverse("www", ip="192.0.2.7/32", reverse="web.example.com.")
             + reverse("v6", ip="2001:DB8::1/128", reverse="v6.example.com.")
             + reverse("mail", ip="192.0.2.0/24", reverse="mail.example.com."))
    assert "0 added, 1 changed, 0 destroyed" in apply_ok(ws).stdout
    assert ('POST /ip/192.0.2.7%2F32/reverse {"ipReverse":"192.0.2.7","reverse":"web.example.com."}'
            in sim.calls("/ip/", seen))
    assert ws.plan("-detailed-exitcode").returncode == 0

    # A new address is a new entry: the old one is deleted.
    seen = len(sim.journal())
    ws.write(reverse("www", ip="192.0.2.7/32", reverse="web.example.com.")
             + reverse("v6", ip="2001:DB8::1/128", reverse="v6.example.com.")
             + reverse("mail", ip="192.0.2.0/24", ipreverse="192.0.2.26", reverse="mail.example.com."))
    assert "1 added, 0 changed, 1 destroyed" in apply_ok(ws).stdout
    assert "DELETE /ip/192.0.2.0%2F24/reverse/192.0.2.25" in sim.calls("/ip/", seen)

    # Renamed by another client: planned back. Deleted by another client:
    # planned anew.
    sim.api(ACCOUNT, "POST", "/ip/192.0.2.0%2F24/reverse", {"ipReverse": "192.0.2.7", "reverse": "x.example."})
    sim.api(ACCOUNT, "DELETE", "/ip/2001:db8::%2F64/reverse/2001:db8::1")
    result = ws.plan()
    assert result.returncode == 0, result.output
    assert "1 to add, 1 to change, 0 to destroy" in result.stdout

    result = ws.destroy()
    assert result.returncode == 0, result.output
    assert ws.resources() == {}
    # Only the entry the host never managed is left.
    assert sim.control("GET", "/_sim/state")["ipBlocks"]["192.0.2.0/24"] == [
        {"ipReverse": "192.0.2.10", "reverse": "ten.example.com."}]


def test_what_the_user_sees(ws):
    ws.write(reverse("net", ip="192.0.2.0/24", reverse="net.example.com."))
    result = ws.apply()
    assert result.returncode != 0
    assert "ipreverse must be set if ip (192.0.2.0/24) is not a /32" in result.output

    ws.write(reverse("far", ip="192.0.2.0/24", ipreverse="198.51.100.1", reverse="far.example.com."))
    result = ws.plan()
    assert result.returncode != 0
    assert "ipreverse 198.51.100.1 is not an address of the block 192.0.2.0/24 (ip)" in result.output
    assert 'ipreverse = "198.51.100.1"' in result.output  # shown on the attribute
    assert ws.resources() == {}

    ws.write(reverse("other", ip="198.51.100.0/24", ipreverse="198.51.100.1", reverse="far.example.com."))
    result = ws.apply()
    assert result.returncode != 0
    assert "Failed to create ZELT IP Reverse: Error 404:" in result.output
    assert ws.resources() == {}

    ws.write(reverse("bad", ip="192.0.2.7", reverse="bad.example.com."))
    result = ws.validate()
    assert result.returncode != 0
    assert "Value 192.0.2.7 is not a valid IP block" in result.output


def test_import_names_the_entry_by_block_and_address(ws, sim):
    """The import id is the type's own id, BLOCK_ADDRESS; the read fills in
    the name, and the matching configuration then plans nothing."""
    ws.write(reverse("ten", ip="192.0.2.0/24", ipreverse="192.0.2.10", reverse="ten.example.com."))
    result = ws.import_("zelt_ip_reverse.ten", "192.0.2.0/24_192.0.2.10")
    assert result.returncode == 0, result.output
    values = ws.resources()["zelt_ip_reverse.ten"]["values"]
    assert (values["id"], values["ip"], values["ipreverse"], values["reverse"]) == (
        "192.0.2.0/24_192.0.2.10", "192.0.2.0/24", "192.0.2.10", "ten.example.com.")
    assert ws.plan("-detailed-exitcode").returncode == 0

    ws.run("state", "rm", "zelt_ip_reverse.ten", check=True)
    for bad, message in {"192.0.2.10": 'is not BLOCK_ADDRESS formatted (e.g. 192.0.2.0/24_192.0.2.7): it must '
                                       'hold exactly one "_"',
                         "192.0.2.0/24_198.51.100.1": "ADDRESS 198.51.100.1 is not in BLOCK 192.0.2.0/24",
                         "192.0.2.0/24_192.0.2.11": "non-existent"}.items():
        result = ws.import_("zelt_ip_reverse.ten", bad)
        assert result.returncode != 0
        assert message in result.output, result.output
    assert ws.resources() == {}
