"""Issuance end to end: a real CA over real TLS, a real web server, a real name server. Waits are
real here, since the CA works in its own time. A server that is missing fails these tests."""

import json
import os
import socket
import ssl

import pytest
from cryptography import x509
from cryptography.hazmat.primitives.asymmetric import padding
from lib import expect, paths
from lib.ddns import ACCOUNT, SERIAL, DdnsService
from lib.nginx import Nginx
from lib.real_ca import ACME, RealCa

NAME = "due.example"
NAMES = ["www.pebble.example", "pebble.example"]
WILDCARD = ["n.box.ddns.example", "*.n.box.ddns.example"]
IN_ZONE = "abc.box.ddns.example"
REAL_WAITS = {"LD_PRELOAD": ""}


def new_cert(host, ca, names, *more, **options):
    return host.new_cert(ca.directory, names, *more, env=REAL_WAITS, **options)


@pytest.fixture
def nginx(host):
    return Nginx(host).start()


def chain_of(folder):
    text = expect.read(folder + "/fullchain.pem")
    return [x509.load_pem_x509_certificate((part + "-----END CERTIFICATE-----\n").encode())
            for part in text.split("-----END CERTIFICATE-----\n")[:-1]]


def assert_chain(ca, folder, length):
    """Leaf first, each signed by the next, the last one by the CA's root."""
    chain = chain_of(folder)
    assert len(chain) == length
    chain.append(x509.load_pem_x509_certificate(ca.root().encode()))
    for certificate, issuer in zip(chain, chain[1:]):
        assert certificate.issuer == issuer.subject
        issuer.public_key().verify(certificate.signature, certificate.tbs_certificate_bytes,
                                   padding.PKCS1v15(), certificate.signature_hash_algorithm)


# -- strict -------------------------------------------------------------------------------------


def test_strict_ca_issues_renews_and_revokes(host, nginx):
    ca = RealCa(host, strict=True)
    for name in ["a.due.example", "ab.due.example", "abc.due.example"]:
        result = new_cert(host, ca, [name])
        folder = expect.issued(result, [name])
        assert result.errors == []
    identity = os.path.basename(folder)
    number = chain_of(folder)[0].serial_number
    result = host.run("renew", "-c", identity)
    assert (result.status, result.errors) == (0, [])
    renewed = chain_of(folder)[0].serial_number
    assert renewed != number
    assert host.run("revoke", "-c", identity).document["error"] == 0
    assert ca.status(renewed) == "Revoked"


def test_strict_ca_refuses_what_goes_out_without_the_setting(host, nginx):
    ca = RealCa(host, strict=True)
    host.settings(strictencoding=None, orderattempts=1)
    assert new_cert(host, ca, [NAME]).status != 0


# -- account binding ----------------------------------------------------------------------------

EAB = "/usr/kova/etc/letsencrypt/eab.json"
HMAC_KEY = "zWNDZM6eQGHWpSRTPal5eIUYFTu7EajVIoguysqZ9wG44nMEtx3MUAsUDkMTQ12W"


@pytest.mark.parametrize("kid, key, works", [
    ("kid-1", HMAC_KEY, True), ("kid-1", HMAC_KEY[::-1], False), ("kid-2", HMAC_KEY, False),
    (None, None, False)])
def test_account_is_bound(host, nginx, kid, key, works):
    ca = RealCa(host, bindings={"kid-1": HMAC_KEY})
    if kid is not None:
        host.write(EAB, json.dumps({ca.directory: {"kid": kid, "hmac_key": key}}), 0o600)
    result = new_cert(host, ca, [NAME])
    if works:
        expect.issued(result, [NAME])
    else:
        assert result.status != 0 and host.accounts() == []


# -- keys ---------------------------------------------------------------------------------------


@pytest.mark.parametrize("kind, label", [
    ("rsa3072", "RSA"), ("rsa4096", "RSA"), ("ec256", "EC"), ("ec384", "EC")])
def test_key_of_another_kind(host, nginx, kind, label):
    host.settings(keytype=kind)
    ca = RealCa(host)
    folder = expect.issued(new_cert(host, ca, [NAME]), [NAME])
    key = chain_of(folder)[0].public_key()
    assert key.key_size == int(kind[len(label):])
    text = expect.read(folder + "/privkey.pem")
    assert text.startswith("-----BEGIN RSA PRIVATE KEY-----" if label == "RSA"
                           else "-----BEGIN PRIVATE KEY-----")


# -- chains -------------------------------------------------------------------------------------


def test_preferred_chain_is_taken(host, nginx):
    ca = RealCa(host, PEBBLE_ALTERNATE_ROOTS="2")
    usual = chain_of(expect.issued(new_cert(host, ca, [NAME])))[-1].issuer
    roots = [x509.load_pem_x509_certificate(ca.root(number).encode()).subject
             for number in range(3)]
    assert usual in roots and len(set(roots)) == 3
    for root in roots:
        host.settings(preferredchain=root.rfc4514_string().removeprefix("CN="))
        folder = expect.issued(new_cert(host, ca, [NAME]), [NAME])
        assert chain_of(folder)[-1].issuer == root


# -- http-01 ------------------------------------------------------------------------------------


def test_two_names_through_nginx(host, nginx):
    ca = RealCa(host)
    result = new_cert(host, ca, NAMES)
    folder = expect.issued(result, NAMES)
    assert_chain(ca, folder, 2)
    assert ca.status(chain_of(folder)[0].serial_number) == "Valid"
    assert os.listdir(paths.TOKENS) == []
    assert os.path.exists(paths.CRON_JOB)
    assert result.errors == []
    # nginx was really asked, by the CA, once for each name.
    with open(host.workspace + "/nginx.access", encoding="utf-8") as log:
        fetched = [line for line in log if '"GET /.well-known/acme-challenge/' in line
                   and '" 200 ' in line]
    assert len({line.split()[6] for line in fetched}) == 2, "two tokens"


def test_account_is_used_again(host, nginx):
    ca = RealCa(host)
    first = expect.issued(new_cert(host, ca, [NAME]), [NAME])
    second = expect.issued(new_cert(host, ca, [NAME]), [NAME])
    assert first != second and len(host.accounts()) == 1
    records = [json.loads(expect.read(folder + "/renew.json")) for folder in (first, second)]
    assert records[0] == records[1] == {
        "account": host.accounts()[0], "domains": NAME, "server": ca.directory, "version": 2}


def test_same_id_is_issued_again_in_place(host, nginx):
    ca = RealCa(host)
    folder = expect.issued(new_cert(host, ca, [NAME]), [NAME])
    number = chain_of(folder)[0].serial_number
    again = expect.issued(new_cert(host, ca, [NAME], "-c", os.path.basename(folder)), [NAME])
    assert again == folder and host.certificates() == [folder]
    assert chain_of(folder)[0].serial_number != number


def test_without_a_web_server_the_ca_says_why(host):
    ca = RealCa(host)
    result = new_cert(host, ca, [NAME])
    expect.gave_up(result, 101)
    assert '"error":101' in expect.retries(result)[0]
    assert host.certificates() == []


def test_web_server_that_publishes_something_else(host):
    host.write("/var/lib/elsewhere/.well-known/acme-challenge/x", "x")
    Nginx(host, root="/var/lib/elsewhere").start()
    result = new_cert(host, RealCa(host), [NAME])
    expect.gave_up(result, 110)


def test_three_certificates_in_the_chain(host, nginx):
    ca = RealCa(host, PEBBLE_CHAIN_LENGTH="2")  # so many intermediates
    folder = expect.issued(new_cert(host, ca, [NAME]), [NAME])
    assert_chain(ca, folder, 3)
    assert expect.read(folder + "/chain.pem").count("-----BEGIN CERTIFICATE-----") == 2
    assert expect.read(folder + "/cert.pem").count("-----BEGIN CERTIFICATE-----") == 1


def test_authorizations_that_are_never_reused(host, nginx):
    """Once in a long while this CA was seen to reuse one all the same."""
    ca = RealCa(host, PEBBLE_AUTHZREUSE="0")
    set_up = []
    for _ in range(3):
        result = new_cert(host, ca, [NAME], "-v")
        assert result.status == 0
        set_up.append("Setup challenge for due.example with type http-01" in result.debug)
    assert set_up[0] and set_up.count(True) >= 2


def test_authorizations_that_are_always_reused(host, nginx):
    ca = RealCa(host, PEBBLE_AUTHZREUSE="100")
    first = new_cert(host, ca, [NAME], "-v")
    assert "Setup challenge for due.example with type http-01" in first.debug
    second = new_cert(host, ca, [NAME], "-v")
    assert second.status == 0
    assert "Get valid without setup challenge, may cache?" in second.debug
    assert not any("Setup challenge" in line for line in second.debug)


def requests_of(result):
    prefix = "Post JWS Request: "
    return [line[len(prefix):] for line in result.debug if line.startswith(prefix)]


def gave_up_on_nonces(result):
    """Whether one request was refused four times in a row, which ends an attempt."""
    sent = requests_of(result)
    return any(len(set(sent[i:i + 4])) == 1 for i in range(len(sent) - 3))


def test_15_percent_of_the_nonces_refused(host, nginx):
    ca = RealCa(host, PEBBLE_WFE_NONCEREJECT="15")
    succeeded = repeated = 0
    # Four refusals in a row are possible, if rare; nothing else may fail a run. It goes on until
    # a refusal was seen, so that the test has shown something.
    for _ in range(20):
        result = new_cert(host, ca, [NAME], "-v")
        assert result.status == 0 or gave_up_on_nonces(result)
        succeeded += result.status == 0
        sent = requests_of(result)
        # A request that is sent twice in a row without a poll between was refused.
        repeated += sum(a == b and "authZ" not in a and "my-order" not in a
                        for a, b in zip(sent, sent[1:]))
        if succeeded >= 2 and repeated >= 1:
            break
    assert succeeded >= 2 and repeated >= 1


def test_certificate_of_the_ca_is_verified(host, nginx):
    ca = RealCa(host)
    # As on a host that has never heard of this CA.
    os.replace("/etc/ssl/certs/ca-certificates.crt.distribution",
               "/etc/ssl/certs/ca-certificates.crt")
    expect.failed(new_cert(host, ca, [NAME]), 100, "Server is not reachable.", "client_network")


def test_host_name_of_the_ca_is_verified(host, nginx):
    RealCa(host)
    result = host.new_cert(f"https://127.0.0.1:{ACME}/dir", [NAME], env=REAL_WAITS)
    expect.failed(result, 100, "Server is not reachable.", "client_network")


def test_the_ca_speaks_http_2_to_those_who_ask(host):
    # The program asks for HTTP/1.1, or the names of headers would come in lower case.
    RealCa(host)
    context = ssl.create_default_context(cafile="/etc/ssl/certs/ca-certificates.crt")
    context.set_alpn_protocols(["h2", "http/1.1"])
    with socket.create_connection(("localhost", ACME)) as plain, \
            context.wrap_socket(plain, server_hostname="localhost") as connection:
        assert connection.selected_alpn_protocol() == "h2"


# -- dns-01 -------------------------------------------------------------------------------------


@pytest.fixture
def zone_ca(host):
    return RealCa(host, names_port=53)


@pytest.fixture
def customer(host, zone_ca):
    """The host holds box.ddns.example; the update service sets the records of the real server."""
    service = DdnsService(zone_ca.zone)
    host.device(router="none", ddns_hostname="box.ddns.example", ddns_name_server="127.0.0.1",
                account=ACCOUNT, serial_number=SERIAL)
    host.settings(kovaddns=service.endpoint)
    yield service
    service.close()


def test_wildcard_and_its_base_name_through_dns(host, zone_ca, customer):
    names = WILDCARD
    result = new_cert(host, zone_ca, names, "-vv")
    assert result.status == 0
    folder = result.document["cert_path"]
    expect.certificate_folder(folder, names)
    assert json.loads(expect.read(folder + "/renew.json"))["domains"] == ";".join(names)
    assert [(update.action, update.hostname) for update in customer.updates] == [
        ("create", names[0]), ("delete", names[0])] * 2
    # The probe saw each record before the CA was told to look.
    assert sum(line.startswith("DNS get ready ") for line in result.debug) == 2
    assert_chain(zone_ca, folder, 2)


def test_dns_is_preferred_for_a_name_of_the_zone(host, zone_ca, customer):
    expect.issued(new_cert(host, zone_ca, [IN_ZONE]), [IN_ZONE])
    assert not os.path.exists(paths.TOKENS)


def test_record_that_is_not_set_sends_the_run_on_to_http(host, zone_ca, customer, nginx):
    customer.zones = ()  # says "good" and does nothing
    result = new_cert(host, zone_ca, [IN_ZONE], timeout=90)
    expect.issued(result, [IN_ZONE])
    assert len(expect.retries(result)) == 1
    assert '"error":110' in expect.retries(result)[0] or '"error":109' in expect.retries(result)[0]
