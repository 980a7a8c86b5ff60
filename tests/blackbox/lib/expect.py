"""Assertions that several test files share. Each says what was expected and what came."""

import json
import os
import stat

from cryptography import x509
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.hazmat.primitives.serialization import load_pem_private_key

from . import paths

RETRY = "Failed to do new authorization, may retry with another type. [%s]"


def failure_text(code, message, file):
    """A failure document as its one line, line feed included."""
    return json.dumps({"error": code, "file": file, "msg": message}, separators=(",", ":"),
                      ensure_ascii=False) + "\n"


def failed(result, code, message, file="client_v2"):
    """The run ended with that failure document, and nothing else on standard output."""
    assert result.stdout == failure_text(code, message, file)
    assert result.status == code
    assert result.stderr == ""


def gave_up(result, code, message=None, file="client_v2", attempts=3):
    """new-cert gave up; every attempt failed with `message` and left one line in the syslog."""
    failed(result, code, "Failed to new certificate.", "kova-letsencrypt")
    if message is not None:
        assert retries(result) == [retry_line(code, message, file)] * attempts


def ignored_key(key, value, right=bool):
    """The log's lines of one run about the value of a settings key that is to be of type `right`; it
    is None where the key is absent."""
    if value is None or isinstance(value, right):
        return []
    return [f"kova-letsencrypt:# Ignored key [{key}], its value is of a wrong type. [{paths.SETTINGS}]"]


def retry_line(code, message, file="client_v2"):
    return "kova-letsencrypt:# " + RETRY % failure_text(code, message, file).rstrip("\n")


def retries(result):
    """The syslog lines about failed attempts."""
    return [text for text in result.errors if "Failed to do new authorization" in text]


def issued(result, names=None):
    """The run succeeded. Returns the certificate folder, whose content is checked to fit."""
    assert result.status == 0
    assert result.stderr == ""
    document = result.document
    assert set(document) == {"error", "cert_path"} and document["error"] == 0
    folder = document["cert_path"]
    # Progress messages may come first; the styled document is the end, line feed included.
    assert result.stdout.endswith('{\n   "cert_path" : "%s",\n   "error" : 0\n}\n' % folder)
    assert os.path.dirname(folder) == paths.ARCHIVE
    certificate_folder(folder, names)
    return folder


def certificate_folder(folder, names=None):
    """A complete folder: files, modes, the split of the chain, the key that fits."""
    assert sorted(os.listdir(folder)) == sorted(paths.CERTIFICATE_FILES)
    for name in paths.CERTIFICATE_FILES:
        assert mode(f"{folder}/{name}") == 0o400, name
    content = {name: read(f"{folder}/{name}") for name in paths.CERTIFICATE_FILES}
    assert content["cert.pem"].endswith("-----END CERTIFICATE-----")
    assert content["cert.pem"] + "\n" + content["chain.pem"] == content["fullchain.pem"]
    leaf = x509.load_pem_x509_certificate(content["cert.pem"].encode())
    key = load_pem_private_key(content["privkey.pem"].encode(), None)
    assert key.public_key().public_numbers() == leaf.public_key().public_numbers()
    if names is not None:
        assert sorted(certificate_names(leaf)) == sorted(set(names))


def key_type(folder):
    """The type of the key in a certificate folder, as the settings name it; it is in the PEM form of
    its kind."""
    text = read(folder + "/privkey.pem")
    key = load_pem_private_key(text.encode(), None)
    if isinstance(key, rsa.RSAPrivateKey):
        assert text.startswith("-----BEGIN RSA PRIVATE KEY-----\n")
        assert key.public_key().public_numbers().e == 65537
        return f"rsa{key.key_size}"
    assert isinstance(key, ec.EllipticCurvePrivateKey)
    assert text.startswith("-----BEGIN PRIVATE KEY-----\n")
    return {"secp256r1": "ec256", "secp384r1": "ec384"}[key.curve.name]


def certificate_names(leaf):
    extension = leaf.extensions.get_extension_for_class(x509.SubjectAlternativeName)
    return extension.value.get_values_for_type(x509.DNSName)


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def read(path):
    with open(path, encoding="utf-8", newline="") as file:
        return file.read()


def tree(folder):
    """Every file below a folder with its bytes, for comparing before and after."""
    found = {}
    for parent, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(parent, name)
            with open(path, "rb") as file:
                found[path] = file.read()
    return found
