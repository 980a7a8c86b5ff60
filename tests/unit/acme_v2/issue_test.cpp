#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "crypto/openssl_ptr.h"
#include "issue_fixture.h"

namespace kova::test {
namespace {

using Issue = IssueTest;

std::string Csr(const Jws& finalize) { return Parsed(finalize.payload)["csr"].asString(); }

X509ReqPtr ReadCsr(std::string text) {
  text.erase(std::find(text.begin(), text.end(), '='), text.end());
  const std::string der = DecodeBase64Url(text);
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  return X509ReqPtr(d2i_X509_REQ(nullptr, &bytes, static_cast<long>(der.size())));
}

EvpPkeyPtr ReadKey(const std::string& path) {
  const std::string pem = ReadFile(path);
  const BioPtr text(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return EvpPkeyPtr(PEM_read_bio_PrivateKey(text.get(), nullptr, nullptr, nullptr));
}

TEST_F(Issue, FinalizesDownloadsAndStores) {
  const std::string folder = New();
  EXPECT_THAT(ca_.Routes(), ElementsAre("POST /order/1/finalize", "POST /certificate/1"));
  EXPECT_EQ(ca_.Signed("POST /certificate/1")[0].payload, "");
  EXPECT_EQ(ReadFile(folder + "/cert.pem"), ScriptedCa::Leaf());
  EXPECT_EQ(ReadFile(folder + "/chain.pem"), ScriptedCa::Issuer());
  EXPECT_EQ(ReadFile(folder + "/fullchain.pem"), ScriptedCa::Chain());
  const std::string name = folder.substr(folder.rfind('/') + 1);
  EXPECT_THAT(ListFolder(kArchive), ElementsAre("." + name + ".unfinished", name));
  EXPECT_EQ(ModeOf(folder), 0700U);
  EXPECT_EQ(ModeOf(folder + "/privkey.pem"), 0400U);
}

TEST_F(Issue, RemembersHowToRenew) {
  const std::string folder = New();
  EXPECT_EQ(ReadFile(folder + "/renew.json"),
            "{\n   \"account\" : \"" + account_folder_ +
                "\",\n   \"domains\" : \"a.example;*.a.example\",\n   \"server\" : \"" +
                ca_.DirectoryUrl() + "\",\n   \"version\" : 2\n}\n");
}

TEST_F(Issue, AsksForTheNamesWithTheKeyThatItStores) {
  const std::string folder = New();
  const Jws finalize = ca_.Signed("POST /order/1/finalize")[0];
  EXPECT_EQ(Parsed(finalize.payload).getMemberNames(), std::vector<std::string>{"csr"});
  EXPECT_EQ(finalize.payload.back(), '\n');
  const X509ReqPtr request = ReadCsr(Csr(finalize));
  ASSERT_TRUE(request);
  const EvpPkeyPtr key = ReadKey(folder + "/privkey.pem");
  ASSERT_TRUE(key);
  EXPECT_EQ(X509_REQ_verify(request.get(), key.get()), 1);
  char common_name[100] = {};
  X509_NAME_get_text_by_NID(X509_REQ_get_subject_name(request.get()), NID_commonName, common_name,
                            sizeof common_name);
  EXPECT_STREQ(common_name, "a.example");
  const std::string key_text = ReadFile(folder + "/privkey.pem");
  EXPECT_TRUE(key_text.starts_with("-----BEGIN RSA PRIVATE KEY-----\n"));
}

TEST_F(Issue, MakesTheKeyOfTheKindThatIsAskedFor) {
  IssueOptions options;
  options.key_type = KeyType::kEc384;
  const std::string folder = NewWith(options);
  const X509ReqPtr request = ReadCsr(Csr(ca_.Signed("POST /order/1/finalize")[0]));
  const EvpPkeyPtr key = ReadKey(folder + "/privkey.pem");
  ASSERT_TRUE(request && key);
  EXPECT_EQ(X509_REQ_verify(request.get(), key.get()), 1);
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 384);
  EXPECT_TRUE(ReadFile(folder + "/privkey.pem").starts_with("-----BEGIN PRIVATE KEY-----\n"));
  EXPECT_EQ(ReadFile(folder + "/renew.json").find("key_type"), std::string::npos);
}

TEST_F(Issue, RemembersAKeyTypeThatWasChosenForTheCertificate) {
  IssueOptions options;
  options.key_type = KeyType::kEc256;
  options.keeps_key_type = true;
  EXPECT_EQ(Parsed(ReadFile(NewWith(options) + "/renew.json"))["key_type"], "ec256");
}

TEST_F(Issue, SendsTheRequestInBase64UrlWithItsPadding) {
  size_t padded = 0;
  for (const char* name : {"a.example", "ab.example", "abc.example"}) {
    ca_.ClearRequests();
    New({name});
    const std::string csr = Csr(ca_.Signed("POST /order/1/finalize")[0]);
    EXPECT_EQ(csr.find_first_of("+/\n\r "), std::string::npos);
    EXPECT_EQ(csr.size() % 4, 0U);
    EXPECT_TRUE(ReadCsr(csr));
    if (csr.back() == '=') ++padded;
  }
  EXPECT_EQ(padded, 2U);  // each name occurs twice, so the three lengths differ modulo 3
}

TEST_F(Issue, TellsItsStepsAtLevelOne) {
  OutputCapture output(1);
  New();
  EXPECT_THAT(output.Debug(),
              ElementsAre("==> start new-cert.", "generate csr & private key", "get new-cert",
                          "Post JWS Request: " + ca_.Url("/order/1/finalize"),
                          "Post Request: " + ca_.Url("/order/1/finalize"),
                          "Post JWS Request: " + ca_.Url("/certificate/1"),
                          "Post Request: " + ca_.Url("/certificate/1"), "get issuer-cert",
                          "save to files"));
}

TEST_F(Issue, ShowsKeyRequestAndChainAtLevelTwo) {
  OutputCapture output(2);
  const std::string folder = New();
  const std::string text = output.Text();
  EXPECT_THAT(text, HasSubstr("DEBUG: generate csr & private key\n"
                              "DEBUG: ======= Private Key ========\nDEBUG: " +
                              ReadFile(folder + "/privkey.pem") +
                              "\nDEBUG: =========== CSR ============\n"
                              "DEBUG: -----BEGIN CERTIFICATE REQUEST-----\n"));
  EXPECT_THAT(text, HasSubstr("\n-----END CERTIFICATE REQUEST-----\n\nDEBUG: get new-cert\n"));
  EXPECT_THAT(text, HasSubstr("DEBUG: get issuer-cert\nDEBUG: " + ScriptedCa::Chain() +
                              "\nDEBUG: save to files\n"));
}

TEST_F(Issue, PutsThreeCertificatesIntoLeafAndRest) {
  const std::string chain = ScriptedCa::Chain() + ScriptedCa::Issuer();
  ca_.Once("POST /certificate/1", HttpReply::Text(200, chain));
  const std::string folder = New();
  EXPECT_EQ(ReadFile(folder + "/cert.pem"), ScriptedCa::Leaf());
  EXPECT_EQ(ReadFile(folder + "/chain.pem"), ScriptedCa::Issuer() + ScriptedCa::Issuer());
  EXPECT_EQ(ReadFile(folder + "/fullchain.pem"), chain);
}

TEST_F(Issue, RenewsTheCertificateThatIsNamed) {
  WriteFile(std::string(kArchive) + "/abc123/cert.pem", "old", 0400);
  EXPECT_EQ(New({"a.example"}, "abc123"), std::string(kArchive) + "/abc123");
  EXPECT_EQ(ReadFile(std::string(kArchive) + "/abc123/cert.pem"), ScriptedCa::Leaf());
  EXPECT_THAT(ListFolder(kArchive), ElementsAre("abc123"));
}

TEST_F(Issue, FailsWhenNoRequestCanBeMade) {
  EXPECT_EQ(ErrorOfNew({"a.example,IP:192.0.2.1"}), "202 client_v2: Failed to genrate CSR.");
  EXPECT_EQ(ErrorOfNew({}), "202 client_v2: Failed to genrate CSR.");
  EXPECT_EQ(ErrorOfNew({std::string(65, 'a')}), "202 client_v2: Failed to genrate CSR.");
  EXPECT_THAT(ca_.Routes(), IsEmpty());
}

TEST_F(Issue, FailsWhenTheChainHasNoIssuer) {
  for (const std::string& body : {ScriptedCa::Leaf(), std::string(), std::string("<html>")}) {
    ca_.Once("POST /certificate/1", HttpReply::Text(200, body));
    EXPECT_EQ(ErrorOfNew(), "202 client_v2: Failed to save pems");
    EXPECT_THAT(ListFolder(kArchive), IsEmpty());
  }
}

TEST_F(Issue, DoesNotLookAtTheOrdersStatus) {
  for (const char* status : {"invalid", "processing", "pending", ""}) {
    ca_.Once("POST /order/1/finalize", HttpReply::Json(200, ca_.Order(status, true)));
    EXPECT_EQ(ErrorOfNew(), "nothing") << status;
  }
}

TEST_F(Issue, SaysThatTheDownloadFailed) {
  for (const int status : {201, 403, 404, 500}) {
    syslog_.Clear();
    ca_.Once("POST /certificate/1", HttpReply::Text(status, ScriptedCa::Chain()));
    EXPECT_EQ(ErrorOfNew(), "200 client_v2: new-cert: Unexpect httpcode. (download cert)");
    EXPECT_THAT(syslog_.Texts(), ElementsAre("client_v2:# Failed to download cert with " +
                                             JsonToString(Parsed(ca_.Order("valid", true))) + " [" +
                                             std::to_string(status) + "]"));
  }
  EXPECT_THAT(ListFolder(kArchive), IsEmpty());
}

}  // namespace
}  // namespace kova::test
