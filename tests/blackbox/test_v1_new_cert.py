"""new-cert -p 1: the whole way against an authority of the early protocol, names validated through
a real web server and a real DNS query."""

import json
import os

import pytest
from cryptography import x509
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.serialization import Encoding, load_pem_private_key
from lib import expect, jws, paths
from lib.accounts import store_account as store_v2_account
from lib.ddns import HOSTNAME
from lib.http_script import Reply
from lib.issuer import pem
from lib.v1ca.fixtures import (CONTACT, early_account_fixture, early_ca_fixture, failed, new_cert,
                               steps, store_account, web_fixture)
from lib.validators import webroot

NAME = "www.host.example"
AUTHORIZATION = ["new-authz", "challenge", "authz"]
REGISTRATION = ["new-reg", "reg"]
ISSUANCE = ["new-cert", "issuer"]


def issued(result, ca, names, account=None):
    """The run succeeded: result, folder, files, modes, record, renewal job. Returns the folder."""
    assert (result.status, result.stderr) == (0, "")
    folder = result.document["cert_path"]
    assert result.stdout == '{\n   "cert_path" : "%s",\n   "error" : 0\n}\n' % folder
    assert os.path.dirname(folder) == paths.ARCHIVE
    assert expect.mode(folder) == 0o700
    assert sorted(os.listdir(folder)) == sorted(paths.CERTIFICATE_FILES)
    for name in paths.CERTIFICATE_FILES:
        assert expect.mode(f"{folder}/{name}") == 0o400, name
    certificate(folder, ca, names)
    record = expect.read(folder + "/renew.json")
    assert record == ('{\n   "account" : "%s",\n   "domains" : "%s",\n   "server" : "%s",\n'
                      '   "version" : 1\n}\n' % (account or json.loads(record)["account"],
                                                "; ".join(names), ca.directory))
    assert os.path.exists(paths.CRON_JOB)
    return folder


def certificate(folder, ca, names):
    """The files are the PEM forms of what the CA sent as DER, and the key fits."""
    sent = ca.state.certificates[-1]
    leaf = pem(sent.certificate).decode()
    chain = pem(ca.issuer.intermediates[-1][1]).decode()
    assert expect.read(folder + "/cert.pem") == leaf
    assert expect.read(folder + "/chain.pem") == chain
    assert expect.read(folder + "/fullchain.pem") == leaf + chain
    key = expect.read(folder + "/privkey.pem")
    assert key.startswith("-----BEGIN RSA PRIVATE KEY-----\n")
    assert load_pem_private_key(key.encode(), None).public_key().public_numbers() == \
        sent.certificate.public_key().public_numbers()
    assert expect.certificate_names(sent.certificate) == names
    issuer = x509.load_pem_x509_certificate(chain.encode())
    issuer.public_key().verify(sent.certificate.signature, sent.certificate.tbs_certificate_bytes,
                               ec.ECDSA(sent.certificate.signature_hash_algorithm))


# -- the whole way ---------------------------------------------------------------------------------


def test_certificate_for_two_names_over_http01(host, early_ca, web):
    names = ["a.host.example", "b.host.example"]
    result = new_cert(host, early_ca.directory, names)
    account, = host.accounts()
    issued(result, early_ca, names, account)
    assert early_ca.trace == ["directory"] + REGISTRATION + AUTHORIZATION * 2 + ISSUANCE
    assert (result.errors, result.sleeps) == ([], [])
    assert [challenge.status for authorization in early_ca.state.authorizations
            for challenge in authorization.challenges] == ["valid", "pending"] * 2
    assert os.listdir(paths.TOKENS) == []
    access = expect.read(host.workspace + "/nginx.access").splitlines()
    assert [line.split('"')[1:3] for line in access] == [
        [f"GET /.well-known/acme-challenge/{authorization.challenges[0].token} HTTP/1.1", " 200 87 "]
        for authorization in early_ca.state.authorizations]


def test_requests_are_what_the_protocol_asks_for(host, early_ca, web):
    issued(new_cert(host, early_ca.directory, [NAME]), early_ca, [NAME])
    payloads = [(request.endpoint, request.jws.payload_text.decode())
                for request in early_ca.requests if request.jws]
    token = early_ca.state.authorizations[0].challenges[0].token
    thumbprint = early_ca.state.registrations[0].key.thumbprint
    assert payloads[:4] == [
        ("new-reg", '{"contact":["mailto:admin@host.example"],"resource":"new-reg"}\n'),
        ("reg", '{"agreement":"%s/terms/v1","contact":["mailto:admin@host.example"],'
                '"resource":"reg"}\n' % early_ca.url),
        ("new-authz", '{"identifier":{"type":"dns","value":"www.host.example"},'
                      '"resource":"new-authz"}\n'),
        ("challenge", '{"keyAuthorization":"%s.%s","resource":"challenge","type":"http-01"}\n'
                      % (token, thumbprint))]
    assert set(early_ca.calls("new-cert")[0].jws.payload) == {"csr", "resource"}
    for request in early_ca.requests:
        assert request.version == "HTTP/1.1"
        assert request.header("Content-Type") == "application/jose+json"
        if request.jws:
            text = request.body.decode()
            assert text == json.dumps(json.loads(text), sort_keys=True, separators=(",", ":"))
            assert set(request.jws.raw) == {"header", "payload", "protected", "signature"}
            assert request.jws.raw["header"] == {
                "alg": "RS256", "jwk": early_ca.state.registrations[0].key.jwk}
            assert request.jws.protected_text == (
                '{"nonce":"%s"}\n' % request.jws.nonce).encode()


def test_every_request_uses_the_nonce_of_the_reply_before(host, early_ca, web):
    new_cert(host, early_ca.directory, [NAME])
    sent = [request.reply.headers["Replay-Nonce"] for request in early_ca.requests]
    for position, request in enumerate(early_ca.requests):
        if request.jws:
            assert request.jws.nonce == sent[position - 1], request.endpoint


def test_request_names_all_domains_in_order(host, early_ca, web):
    names = ["b.host.example", "a.host.example", "c.host.example"]
    issued(new_cert(host, early_ca.directory, names), early_ca, names)
    sent = jws.decode(early_ca.calls("new-cert")[0].jws.payload["csr"])
    request = x509.load_der_x509_csr(sent)
    assert request.subject.rfc4514_string() == "CN=b.host.example"
    assert expect.certificate_names(request) == names


@pytest.mark.parametrize("length", range(12, 18))
def test_request_is_unpadded_whatever_its_length(host, early_ca, early_account, web, length):
    # The CA refuses padding; three lengths in a row need each amount of it.
    name = "a" * length + ".example"
    issued(new_cert(host, early_ca.directory, [name]), early_ca, [name])


def test_certificate_goes_into_the_folder_of_a_given_id(host, early_ca, early_account, web):
    folder = paths.ARCHIVE + "/AbC123"
    os.makedirs(folder, 0o700)
    host.write(folder + "/cert.pem", "old", 0o400)
    result = new_cert(host, early_ca.directory, [NAME], "-c", "AbC123")
    assert issued(result, early_ca, [NAME], early_account + "/") == folder
    assert host.certificates() == [folder]


def test_settings_name_the_server(host, early_ca, early_account, web):
    host.settings(server=early_ca.directory)
    result = host.run("new-cert", "-p", "1", "-d", NAME, "-m", CONTACT)
    issued(result, early_ca, [NAME], early_account + "/")


def test_renewal_job_is_added(host, early_ca, early_account, web):
    issued(new_cert(host, early_ca.directory, [NAME]), early_ca, [NAME])
    assert "/usr/kova/sbin/kova-letsencrypt renew-all" in expect.read(paths.CRON_JOB)


# -- accounts --------------------------------------------------------------------------------------


def test_account_is_stored_and_used_again(host, early_ca, web):
    new_cert(host, early_ca.directory, [NAME])
    folder, = host.accounts()
    assert [expect.mode(path) for path in (paths.ACCOUNT_ROOT, paths.ACCOUNTS, folder)] == \
        [0o700] * 3
    assert sorted(os.listdir(folder)) == ["info.json", "private_key.json"]
    assert [expect.mode(f"{folder}/{name}") for name in os.listdir(folder)] == [0o600] * 2
    assert expect.read(folder + "/info.json") == (
        '{\n   "contact" : "admin@host.example",\n   "directory" : "%s",\n   "version" : 1\n}\n'
        % early_ca.directory)
    key = json.loads(expect.read(folder + "/private_key.json"))
    assert sorted(key) == ["d", "dp", "dq", "e", "kty", "n", "p", "q", "qi"]
    assert key["n"] == early_ca.state.registrations[0].key.jwk["n"]

    before = expect.tree(folder)
    result = new_cert(host, early_ca.directory, [NAME], "-v")
    assert result.status == 0
    assert f"Found registed account. used old account. [{folder}/]" in result.debug
    record = json.loads(expect.read(result.document["cert_path"] + "/renew.json"))
    assert record["account"] == folder + "/"
    assert len(early_ca.calls("new-reg")) == 1
    assert expect.tree(folder) == before
    assert early_ca.state.registrations[0].contact == ["mailto:admin@host.example"]


def test_another_contact_has_an_account_of_its_own(host, early_ca, early_account, web):
    result = new_cert(host, early_ca.directory, [NAME], mail="you@host.example")
    assert result.status == 0
    assert len(host.accounts()) == 2
    assert early_ca.state.registrations[-1].contact == ["mailto:you@host.example"]


@pytest.mark.parametrize("changes", [{"version": 2}, {"version": "1"}, {"version": 1.5},
                                     {"directory": "http://elsewhere/"}, {"contact": ["x"]}])
def test_account_of_another_kind_is_not_used(host, early_ca, account_key, web, changes):
    other = store_account(host, early_ca, account_key, **changes)
    result = new_cert(host, early_ca.directory, [NAME], "-v")
    assert "Not found registed account. do reg-new." in result.debug
    assert [folder for folder in host.accounts() if folder != other] == [
        json.loads(expect.read(result_folder(host) + "/renew.json"))["account"]]


def result_folder(host):
    folder, = host.certificates()
    return folder


def test_account_without_its_key_is_passed_over(host, early_ca, account_key, web):
    lost = store_account(host, early_ca, account_key, "aaaaaa")
    os.unlink(lost + "/private_key.json")
    kept = store_account(host, early_ca, account_key, "bbbbbb")
    issued(new_cert(host, early_ca.directory, [NAME]), early_ca, [NAME], kept + "/")


def test_both_protocols_keep_their_accounts_side_by_side(host, ca, early_ca, web):
    """The same contact, each protocol twice: two accounts, each used by its own."""
    host.settings(skipdns01=True)
    ca.challenge_types = ["http-01"]
    for _ in range(2):
        assert host.new_cert(ca.directory, [NAME]).status == 0
        assert new_cert(host, early_ca.directory, [NAME]).status == 0
    infos = [json.loads(expect.read(folder + "/info.json")) for folder in host.accounts()]
    assert sorted((info["version"], info["directory"], info["contact"]) for info in infos) == [
        (1, early_ca.directory, CONTACT), (2, ca.directory, CONTACT)]
    assert len(ca.calls("newAccount")) == len(early_ca.calls("new-reg")) == 1
    assert ca.violations == []


def test_both_protocols_at_one_directory_do_not_mix_their_accounts(host, early_ca, early_account,
                                                                   account_key, web):
    newer = store_v2_account(host, early_ca.directory, early_ca.url + "/acct/1", {"kty": "RSA"},
                             name="aaaaaa")
    issued(new_cert(host, early_ca.directory, [NAME]), early_ca, [NAME], early_account + "/")
    assert sorted(os.listdir(newer)) == ["info.json", "private_key.json"]


# -- authorizations --------------------------------------------------------------------------------


def test_certificate_over_dns01(host, early_ca, early_account, ddns, dns):
    """No web server: http-01 fails, the TXT record is asked of the zone's name server."""
    early_ca.validators["http-01"] = lambda *_: ("unauthorized", "no such file")
    result = new_cert(host, early_ca.directory, [HOSTNAME], "-v")
    assert result.status == 0
    certificate(result_folder(host), early_ca, [HOSTNAME])
    assert early_ca.trace == ["directory"] + AUTHORIZATION * 2 + ISSUANCE
    assert [(update.action, update.hostname) for update in ddns.updates] == [
        ("create", HOSTNAME), ("delete", HOSTNAME)]
    assert dns.texts("_acme-challenge." + HOSTNAME) == []
    assert "DNS challenge success " + HOSTNAME in result.debug
    # The program looks first, then the CA.
    assert [query.name for query in dns.queries] == ["_acme-challenge." + HOSTNAME] * 2
    answered = early_ca.calls("challenge")[1].when
    assert ddns.requests[0].when < answered < ddns.requests[1].when


def test_authorization_that_is_valid_already_is_not_proved_again(host, early_ca, early_account,
                                                                 web):
    early_ca.reuse = True
    new_cert(host, early_ca.directory, [NAME])
    early_ca.requests.clear()
    issued(new_cert(host, early_ca.directory, [NAME]), early_ca, [NAME])
    assert early_ca.trace == ["directory", "new-authz"] + ISSUANCE
    assert os.listdir(paths.TOKENS) == []


def test_pending_authorization_is_polled_every_two_seconds(host, early_ca, early_account, web):
    early_ca.states_before_decided = ["pending", "processing", "pending"]
    result = new_cert(host, early_ca.directory, [NAME])
    issued(result, early_ca, [NAME])
    assert len(early_ca.calls("authz")) == 4
    assert result.sleeps == [2, 2]


def test_authorization_that_stays_pending(host, early_ca, early_account, web):
    host.settings(skipdns01=True)
    early_ca.states_before_decided = ["pending"] * 31
    result = new_cert(host, early_ca.directory, [NAME])
    failed(result, 200, "Authorization timeout.")
    assert len(early_ca.calls("authz")) == 30
    assert result.sleeps == [2] * 30
    assert os.listdir(paths.TOKENS) == []


def test_authorization_of_an_unknown_status_is_polled_at_once(host, early_ca, early_account, web):
    host.settings(skipdns01=True)
    early_ca.states_before_decided = ["processing"] * 31
    result = new_cert(host, early_ca.directory, [NAME])
    failed(result, 200, "Authorization timeout.")
    assert len(early_ca.calls("authz")) == 30
    assert result.sleeps == []


def test_no_wildcard_rule(host, early_ca, early_account, web):
    """The wildcard goes to the authority, whose early protocol knows none."""
    result = new_cert(host, early_ca.directory, ["*.host.example"])
    failed(result, 102, "no valid domain name")
    assert early_ca.trace == ["directory", "new-authz", "new-authz"]  # for http-01, for dns-01
    assert [text.split(":")[0] for text in early_ca.violations] == ["new-authz"] * 2
    early_ca.violations.clear()


# -- the command line ------------------------------------------------------------------------------


def test_domain_list_is_split_as_ever(host, early_ca, early_account, web):
    result = new_cert(host, early_ca.directory, " a.host.example; ;b.host.example;")
    issued(result, early_ca, ["a.host.example", "b.host.example"])


@pytest.mark.parametrize("domains", [";", " ; ;"])
def test_no_domain_left(host, early_ca, domains):
    expect.failed(new_cert(host, early_ca.directory, domains), 106, "no valid domain name",
                  "kova-letsencrypt")
    assert early_ca.requests == []


def test_progress_messages(host, early_ca, web):
    result = new_cert(host, early_ca.directory, ["a.host.example", "b.host.example"], "-v")
    authorization = early_ca.url + "/acme/challenge/"
    assert steps(result) == [
        "==== start to new cert ====", f"Server: {early_ca.directory}", f"Email: {CONTACT}",
        "Domain: a.host.example", "Domain: b.host.example", "==========================",
        f"setup acme url {early_ca.directory}", "Not found registed account. do reg-new.",
        f"Post JWS Request: {early_ca.url}/acme/new-reg",
        f"Post JWS Request: {early_ca.url}/acme/reg/1",
        *[line for number, name in ((1, "a.host.example"), (2, "b.host.example")) for line in (
            f"strat to do new-authz for {name}", "==> start new authz.",
            "new authz: do new-authz.", f"Post JWS Request: {early_ca.url}/acme/new-authz",
            "new authz: setup challenge env.", "new authz: http-01 challenge.",
            f"Post JWS Request: {authorization}{number}/0", "new authz: http-01 check result.",
            "==> finish new-authz", f"finish to do new-authz for {name}")],
        "==> start new-cert.", "generate csr & private key", "get new-cert",
        f"Post JWS Request: {early_ca.url}/acme/new-cert", "get issuer-cert", "save to files"]
    assert result.stdout.endswith('",\n   "error" : 0\n}\n')


def test_private_key_shows_at_the_second_level_alone(host, early_ca, early_account, web):
    assert "PRIVATE KEY" not in new_cert(host, early_ca.directory, [NAME], "-v").stdout
    result = new_cert(host, early_ca.directory, [NAME], "-vv")
    newest = max(host.certificates(), key=os.path.getmtime)
    key = expect.read(newest + "/privkey.pem")
    assert f"DEBUG: ======= Private Key ========\nDEBUG: {key}" in result.stdout
    assert "DEBUG: Post JWS value: {\n" in result.stdout


def test_messages_go_to_the_system_log_when_asked(host, early_ca, early_account, web):
    host.settings(debuglog=1)
    result = new_cert(host, early_ca.directory, [NAME])
    issued(result, early_ca, [NAME])
    assert f"setup acme url {early_ca.directory}" in result.errors
    assert "get issuer-cert" in result.errors


def test_terminal_shows_the_stages(host, early_ca, early_account, web):
    result = new_cert(host, early_ca.directory, [NAME], tty=True)
    assert result.document["error"] == 0
    for stage in ("asking for the directory", "asking for the authorization",
                  "waiting for the CA to validate http-01", "storing the certificate"):
        assert stage in result.stderr, stage


# -- storage ---------------------------------------------------------------------------------------


def test_archive_that_is_missing(host, early_ca, early_account):
    early_ca.validators["http-01"] = webroot
    os.rename(paths.ARCHIVE, paths.ARCHIVE + ".away")
    failed(new_cert(host, early_ca.directory, [NAME]), 202,
           "Failed to create folder for account item.")
    host.settings(stagedupdate=None)
    failed(new_cert(host, early_ca.directory, [NAME], "-c", "gone"), 202, "Failed to save pems")
    assert not os.path.exists(paths.CRON_JOB)


def test_full_disk_leaves_nothing(host, early_ca, early_account):
    early_ca.validators["http-01"] = webroot
    host.mount(paths.ARCHIVE, 0o700, size=4096)
    failed(new_cert(host, early_ca.directory, [NAME]), 202, "Failed to save pems")
    assert host.certificates() == []
    assert not os.path.exists(paths.CRON_JOB)


def test_issuer_that_is_not_der_leaves_an_empty_chain(host, early_ca, early_account):
    early_ca.validators["http-01"] = webroot
    early_ca.answer("issuer", Reply(200, "<html>"))
    assert new_cert(host, early_ca.directory, [NAME]).status == 0
    folder = result_folder(host)
    assert expect.read(folder + "/chain.pem") == ""
    assert expect.read(folder + "/fullchain.pem") == expect.read(folder + "/cert.pem")
    assert x509.load_pem_x509_certificate(expect.read(folder + "/cert.pem").encode()).public_bytes(
        Encoding.DER) == early_ca.state.certificates[0].der
