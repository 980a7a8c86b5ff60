#include <gmock/gmock.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <regex>

#include "base/json.h"
#include "crypto/pem.h"
#include "crypto/openssl_ptr.h"
#include "v1_fixture.h"

namespace kova::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A self-signed certificate, for its bytes alone.
std::string CertificateDer(const char* common_name) {
  static const EvpPkeyPtr key(EVP_RSA_gen(2048));
  const X509Ptr certificate(X509_new());
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
  X509_set_pubkey(certificate.get(), key.get());
  X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_sign(certificate.get(), key.get(), EVP_sha256());
  unsigned char* bytes = nullptr;
  const int length = i2d_X509(certificate.get(), &bytes);
  std::string der(reinterpret_cast<char*>(bytes), static_cast<size_t>(length));
  OPENSSL_free(bytes);
  return der;
}

class IssueV1Test : public V1Test {
 protected:
  IssueV1Test() : leaf(CertificateDer("leaf")), issuer(CertificateDer("issuer")) { MakeReady(); }

  std::string Up() const { return "Link: <" + server.Url("/issuer") + ">;rel=\"up\""; }
  void ServeCertificate() {
    server.On("POST /new-cert", Fresh(HttpReply::Text(201, leaf, {Up()})));
  }
  void ServeIssuer() { server.On("GET /issuer", Fresh(HttpReply::Text(200, issuer))); }
  void ServeAll() {
    ServeCertificate();
    ServeIssuer();
  }

  std::string Failure(const std::string& id = "") {
    return ErrorOf([&] { client.NewCert({kDomain}, id); });
  }

  const std::string leaf;
  const std::string issuer;
};

TEST_F(IssueV1Test, StoresTheCertificateWithItsIssuer) {
  ServeAll();
  const std::string folder = client.NewCert({"a.example", "b.example"}, "");
  EXPECT_THAT(folder, testing::MatchesRegex(std::string(kArchive) + "/[A-Za-z0-9]{6}"));
  EXPECT_EQ(ModeOf(folder), 0700);
  for (const std::string& name : ListFolder(folder)) {
    EXPECT_EQ(ModeOf(folder + "/" + name), 0400) << name;
  }
  EXPECT_THAT(ListFolder(folder),
              ElementsAre("cert.pem", "chain.pem", "fullchain.pem", "privkey.pem", "renew.json"));
  EXPECT_EQ(ReadFile(folder + "/cert.pem"), DerToPem(leaf));
  EXPECT_EQ(ReadFile(folder + "/chain.pem"), DerToPem(issuer));
  EXPECT_EQ(ReadFile(folder + "/fullchain.pem"), DerToPem(leaf) + DerToPem(issuer));
  EXPECT_EQ(ReadFile(folder + "/renew.json"),
            "{\n   \"account\" : \"/usr/kova/etc/letsencrypt/account/ready\",\n"
            "   \"domains\" : \"a.example; b.example\",\n   \"server\" : \"" +
                server.Url("/directory") + "\",\n   \"version\" : 1\n}\n");
  EXPECT_THAT(server.Routes(), ElementsAre("GET /directory", "POST /new-cert", "GET /issuer"));
}

TEST_F(IssueV1Test, AsksWithARequestForTheKeyThatIsStored) {
  ServeAll();
  const std::string folder = client.NewCert({"a.example", "b.example"}, "");
  const SignedBody post = Posts("POST /new-cert").at(0);
  EXPECT_THAT(post.payload.getMemberNames(), ElementsAre("csr", "resource"));
  EXPECT_EQ(post.payload["resource"], "new-cert");
  const std::string csr = post.payload["csr"].asString();
  EXPECT_THAT(csr, testing::MatchesRegex("[A-Za-z0-9_-]+"));

  std::string pem = csr;
  std::replace(pem.begin(), pem.end(), '-', '+');
  std::replace(pem.begin(), pem.end(), '_', '/');
  pem.append((4 - pem.size() % 4) % 4, '=');
  pem = "-----BEGIN CERTIFICATE REQUEST-----\n" +
        std::regex_replace(pem, std::regex(".{64}"), "$&\n") +
        "\n-----END CERTIFICATE REQUEST-----\n";
  const BioPtr in(BIO_new_mem_buf(pem.data(), -1));
  const X509ReqPtr request(PEM_read_bio_X509_REQ(in.get(), nullptr, nullptr, nullptr));
  ASSERT_NE(request, nullptr) << pem;
  const std::string stored = ReadFile(folder + "/privkey.pem");
  EXPECT_TRUE(stored.starts_with("-----BEGIN RSA PRIVATE KEY-----\n"));
  const BioPtr key_in(BIO_new_mem_buf(stored.data(), -1));
  const EvpPkeyPtr key(PEM_read_bio_PrivateKey(key_in.get(), nullptr, nullptr, nullptr));
  EXPECT_EQ(X509_REQ_verify(request.get(), key.get()), 1);
}

TEST_F(IssueV1Test, UsesTheFolderOfAGivenId) {
  ServeAll();
  const std::string folder = std::string(kArchive) + "/given";
  std::filesystem::create_directory(folder);
  WriteFile(folder + "/cert.pem", "old");
  WriteFile(folder + "/other", "stays");
  EXPECT_EQ(client.NewCert({kDomain}, "given"), folder);
  EXPECT_EQ(ReadFile(folder + "/cert.pem"), DerToPem(leaf));
  EXPECT_EQ(ReadFile(folder + "/other"), "stays");
  EXPECT_THAT(ListFolder(kArchive), ElementsAre("given"));
}

TEST_F(IssueV1Test, TellsOfItsSteps) {
  ServeAll();
  EXPECT_THAT(StepsOf([&] { client.NewCert({kDomain}, ""); }),
              ElementsAre("==> start new-cert.", "generate csr & private key", "get new-cert",
                          "Post JWS Request: " + server.Url("/new-cert"), "get issuer-cert",
                          "save to files"));
}

TEST_F(IssueV1Test, ShowsTheKeyAtTheSecondLevelOnly) {
  ServeAll();
  EXPECT_THAT(StepsOf([&] { client.NewCert({kDomain}, ""); }, 2),
              testing::IsSupersetOf(
                  {"======= Private Key ========", "-----BEGIN RSA PRIVATE KEY-----",
                   "=========== CSR ============", "-----BEGIN CERTIFICATE REQUEST-----"}));
}

TEST_F(IssueV1Test, NeedsNames) {
  ServeAll();
  EXPECT_EQ(ErrorOf([&] {
              client.NewCert({std::string("a,\n"), "="}, "");
            }),
            "202 client_v1: Failed to genrate CSR.");
  EXPECT_THAT(server.Routes(), ElementsAre("GET /directory"));
}

TEST_F(IssueV1Test, ReportsARateLimit) {
  server.On("POST /new-cert", FreshJson(429, R"({"detail": "slow down %s"})"));
  EXPECT_EQ(Failure(), "104 client_v1: slow down %s");
  server.Reset("POST /new-cert");
  server.On("POST /new-cert", Fresh(HttpReply::Text(429, "<html>")));
  EXPECT_EQ(Failure(), "200 client_network: body is not json.");
  EXPECT_THAT(ListFolder(kArchive), IsEmpty());
}

TEST_F(IssueV1Test, ReportsAnUnexpectedStatusOfTheCertificate) {
  for (const int status : {200, 202, 400, 403, 500}) {
    server.Reset("POST /new-cert");
    server.On("POST /new-cert", Fresh(HttpReply::Text(status, leaf, {Up()})));
    EXPECT_EQ(Failure(), "200 client_v1: new-cert: Unexpect httpcode. (new-cert)") << status;
  }
  EXPECT_THAT(ListFolder(kArchive), IsEmpty());
}

TEST_F(IssueV1Test, ReportsACertificateThatIsNotDer) {
  for (const std::string& body : {std::string(), std::string("<html>"), DerToPem(leaf),
                                  leaf.substr(0, leaf.size() - 1), std::string(100000, '\x30')}) {
    server.Reset("POST /new-cert");
    server.On("POST /new-cert", Fresh(HttpReply::Text(201, body, {Up()})));
    EXPECT_EQ(Failure(), "200 client_v1: failed to convert x509 to pem");
  }
  EXPECT_THAT(ListFolder(kArchive), IsEmpty());
}

TEST_F(IssueV1Test, ReportsAnUnexpectedStatusOfTheIssuer) {
  ServeCertificate();
  for (const int status : {201, 404, 500}) {
    server.Reset("GET /issuer");
    server.On("GET /issuer", Fresh(HttpReply::Text(status, issuer)));
    EXPECT_EQ(Failure(), "200 client_v1: new-cert: Unexpect httpcode. (issuer-cert)") << status;
  }
  EXPECT_THAT(ListFolder(kArchive), IsEmpty());
}

TEST_F(IssueV1Test, CannotFetchAnIssuerWithoutALink) {
  server.On("POST /new-cert", Fresh(HttpReply::Text(201, leaf, {"Link: <x>; rel=\"up\""})));
  EXPECT_EQ(Failure(), "100 client_network: Server is not reachable.");
  EXPECT_THAT(ListFolder(kArchive), IsEmpty());
}

TEST_F(IssueV1Test, AnIssuerThatIsNotDerLeavesAnEmptyChain) {
  ServeCertificate();
  server.On("GET /issuer", Fresh(HttpReply::Text(200, "<html>")));
  const std::string folder = client.NewCert({kDomain}, "");
  EXPECT_EQ(ReadFile(folder + "/chain.pem"), "");
  EXPECT_EQ(ReadFile(folder + "/fullchain.pem"), DerToPem(leaf));
}

TEST_F(IssueV1Test, KeepsTheNonceOfTheIssuer) {
  ServeAll();
  client.NewCert({kDomain}, "");
  EXPECT_EQ(client.TakeNonce(), "nonce3");
  EXPECT_EQ(client.TakeNonce(), "nonce2");
}

TEST_F(IssueV1Test, ReportsAnArchiveThatCannotBeWritten) {
  ServeAll();
  std::filesystem::remove_all(kArchive);
  EXPECT_EQ(Failure(), "202 client_v1: Failed to create folder for account item.");
  EXPECT_EQ(Failure("missing"), "202 client_v1: Failed to save pems");
}

TEST_F(IssueV1Test, LeavesNothingOfACertificateThatCannotBeStoredWhole) {
  ServeAll();
  const std::string folder = std::string(kArchive) + "/given";
  std::filesystem::create_directories(folder + "/renew.json");  // in the way of the last file
  EXPECT_EQ(Failure("given"), "202 client_v1: Failed to save pems");
  EXPECT_THAT(ListFolder(folder), ElementsAre("renew.json"));
}

}  // namespace
}  // namespace kova::test
