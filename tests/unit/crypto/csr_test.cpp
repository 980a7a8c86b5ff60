#include "crypto/csr.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>

#include "crypto/openssl_ptr.h"
#include "libcrypto_watch.h"

namespace kova {
namespace {

using Names = std::vector<std::string>;

BioPtr Reader(const std::string& text) {
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

std::string Text(const ASN1_STRING* text) {
  return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
          static_cast<size_t>(ASN1_STRING_length(text))};
}

// A request and its key as another program would read them.
struct Made {
  explicit Made(const Names& domains, KeyType type = KeyType::kRsa2048) {
    GenerateCsr(domains, request_pem, key_pem, type);
    request.reset(PEM_read_bio_X509_REQ(Reader(request_pem).get(), nullptr, nullptr, nullptr));
    key.reset(PEM_read_bio_PrivateKey(Reader(key_pem).get(), nullptr, nullptr, nullptr));
  }

  [[nodiscard]] bool IsEmpty() const { return request_pem.empty() && key_pem.empty(); }

  [[nodiscard]] X509_NAME_ENTRY* SubjectEntry() const {
    return X509_NAME_get_entry(X509_REQ_get_subject_name(request.get()), 0);
  }

  // "DNS:" and the name for each alternative name, "?" for one of another kind.
  [[nodiscard]] Names AlternativeNames() const {
    STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(request.get());
    extension_count = sk_X509_EXTENSION_num(extensions);
    auto* general = static_cast<GENERAL_NAMES*>(
        X509V3_get_d2i(extensions, NID_subject_alt_name, nullptr, nullptr));
    Names names;
    for (int i = 0; i < sk_GENERAL_NAME_num(general); ++i) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(general, i);
      names.push_back(name->type == GEN_DNS ? "DNS:" + Text(name->d.dNSName) : "?");
    }
    GENERAL_NAMES_free(general);
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    return names;
  }

  std::string request_pem;
  std::string key_pem;
  X509ReqPtr request;
  EvpPkeyPtr key;
  mutable int extension_count = 0;
};

TEST(GenerateCsr, NamesOneDomainAsCommonAndAlternativeName) {
  const Made made({"a.example"});
  ASSERT_TRUE(made.request);
  EXPECT_EQ(X509_NAME_entry_count(X509_REQ_get_subject_name(made.request.get())), 1);
  EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(made.SubjectEntry())), NID_commonName);
  EXPECT_EQ(Text(X509_NAME_ENTRY_get_data(made.SubjectEntry())), "a.example");
  EXPECT_EQ(made.AlternativeNames(), Names{"DNS:a.example"});
  EXPECT_EQ(made.extension_count, 1);
}

TEST(GenerateCsr, KeepsBaseNameAndWildcardInOrder) {
  const Made made({"a.example", "*.a.example"});
  ASSERT_TRUE(made.request);
  EXPECT_EQ(Text(X509_NAME_ENTRY_get_data(made.SubjectEntry())), "a.example");
  EXPECT_EQ(made.AlternativeNames(), (Names{"DNS:a.example", "DNS:*.a.example"}));
}

TEST(GenerateCsr, KeepsAWildcardAsCommonName) {
  const Made made({"*.a.example"});
  ASSERT_TRUE(made.request);
  EXPECT_EQ(Text(X509_NAME_ENTRY_get_data(made.SubjectEntry())), "*.a.example");
}

TEST(GenerateCsr, KeepsTheOrderAndRepetitionOfManyNames) {
  Names domains;
  Names expected;
  for (int i = 99; i >= 0; --i) {
    domains.push_back("host" + std::to_string(i % 50) + ".a.example");
    expected.push_back("DNS:" + domains.back());
  }
  EXPECT_EQ(Made(domains).AlternativeNames(), expected);
}

TEST(GenerateCsr, SignsAVersion1RequestWithSha256) {
  const Made made({"a.example"});
  ASSERT_TRUE(made.request);
  EXPECT_EQ(X509_REQ_get_version(made.request.get()), 0);
  EXPECT_EQ(X509_REQ_get_signature_nid(made.request.get()), NID_sha256WithRSAEncryption);
  EXPECT_EQ(X509_REQ_verify(made.request.get(), made.key.get()), 1);
}

TEST(GenerateCsr, MakesA2048BitRsaKey) {
  const Made made({"a.example"});
  ASSERT_TRUE(made.key);
  EXPECT_EQ(EVP_PKEY_get_base_id(made.key.get()), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_get_bits(made.key.get()), 2048);
  BIGNUM* exponent = nullptr;
  ASSERT_EQ(EVP_PKEY_get_bn_param(made.key.get(), OSSL_PKEY_PARAM_RSA_E, &exponent), 1);
  EXPECT_TRUE(BN_is_word(exponent, 65537));
  BN_free(exponent);
}

TEST(GenerateCsr, WritesTheTraditionalPemForms) {
  const Made made({"a.example"});
  EXPECT_EQ(made.key_pem.find("-----BEGIN RSA PRIVATE KEY-----\nMII"), 0U);
  EXPECT_NE(made.key_pem.find("\n-----END RSA PRIVATE KEY-----\n"), std::string::npos);
  EXPECT_EQ(made.request_pem.find("-----BEGIN CERTIFICATE REQUEST-----\nMII"), 0U);
  EXPECT_NE(made.request_pem.find("\n-----END CERTIFICATE REQUEST-----\n"), std::string::npos);
}

TEST(GenerateCsr, MakesLargerRsaKeysInTheSameForm) {
  for (const auto& [type, bits] : {std::pair(KeyType::kRsa3072, 3072), {KeyType::kRsa4096, 4096}}) {
    const Made made({"a.example"}, type);
    ASSERT_TRUE(made.key);
    EXPECT_EQ(EVP_PKEY_get_base_id(made.key.get()), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(made.key.get()), bits);
    EXPECT_EQ(made.key_pem.find("-----BEGIN RSA PRIVATE KEY-----\nMII"), 0U);
    EXPECT_EQ(X509_REQ_get_signature_nid(made.request.get()), NID_sha256WithRSAEncryption);
    EXPECT_EQ(X509_REQ_verify(made.request.get(), made.key.get()), 1);
  }
}

TEST(GenerateCsr, MakesKeysOnNamedCurvesAsPkcs8) {
  struct Expected {
    KeyType type;
    const char* curve;
    int signature;
  };
  for (const Expected& expected : {Expected{KeyType::kEc256, "prime256v1", NID_ecdsa_with_SHA256},
                                   Expected{KeyType::kEc384, "secp384r1", NID_ecdsa_with_SHA384}}) {
    const Made made({"a.example", "*.a.example"}, expected.type);
    ASSERT_TRUE(made.key);
    char curve[32] = {};
    EXPECT_EQ(EVP_PKEY_get_group_name(made.key.get(), curve, sizeof curve, nullptr), 1);
    EXPECT_STREQ(curve, expected.curve);
    EXPECT_EQ(made.key_pem.find("-----BEGIN PRIVATE KEY-----\n"), 0U);
    EXPECT_EQ(X509_REQ_get_signature_nid(made.request.get()), expected.signature);
    EXPECT_EQ(X509_REQ_verify(made.request.get(), made.key.get()), 1);
    EXPECT_EQ(made.AlternativeNames(), (Names{"DNS:a.example", "DNS:*.a.example"}));
  }
}

TEST(GenerateCsr, MakesAnotherKeyEachTime) {
  EXPECT_NE(Made({"a.example"}).key_pem, Made({"a.example"}).key_pem);
}

TEST(GenerateCsr, ReadsTheCommonNameAsSingleByteCharacters) {
  const Made made({"caf\xe9.example"});
  ASSERT_TRUE(made.request);
  EXPECT_EQ(Text(X509_NAME_ENTRY_get_data(made.SubjectEntry())), "caf\xc3\xa9.example");
}

TEST(GenerateCsr, TakesNothingMoreIntoTheRequestThanTheNames) {
  for (const char* hostile : {"a.example,IP:192.0.2.1", "a.example, DNS:b.example",
                              "a.example,critical", "a.example\n", "a.example\r\nDNS:b.example",
                              " a.example", "a.example ", "a\tb.example", "a.example\x7f"}) {
    EXPECT_TRUE(Made({hostile}).IsEmpty()) << hostile;
    EXPECT_TRUE(Made({"a.example", hostile}).IsEmpty()) << hostile;
  }
  EXPECT_TRUE(Made({std::string("a.example\0.b", 12)}).IsEmpty());
}

TEST(GenerateCsr, TakesPunctuationAsPartOfTheName) {
  const Names odd = {"a\"b.example", "a'b.example", "a;b",     "a=b",
                     "a\\b",         "@a.example",  "a:b",     "_a.example",
                     "email:copy",   "dirName:a",   "critical"};
  Names expected;
  for (const std::string& name : odd) expected.push_back("DNS:" + name);
  EXPECT_EQ(Made(odd).AlternativeNames(), expected);
}

TEST(GenerateCsr, TakesTheKeyThatWasMadeAhead) {
  CertificateKey key(KeyType::kRsa2048);
  key.MakeAhead();
  std::string request;
  std::string text;
  {
    const test::NoKeys none;
    GenerateCsr({"a.example"}, request, text, key);
  }
  const EvpPkeyPtr written(PEM_read_bio_PrivateKey(Reader(text).get(), nullptr, nullptr, nullptr));
  const X509ReqPtr made(PEM_read_bio_X509_REQ(Reader(request).get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(written && made);
  EXPECT_EQ(X509_REQ_verify(made.get(), written.get()), 1);
}

TEST(GenerateCsr, GivesNothingForACommonNameThatIsTooLong) {
  EXPECT_FALSE(Made({std::string(64, 'a')}).IsEmpty());
  EXPECT_TRUE(Made({std::string(65, 'a')}).IsEmpty());
  EXPECT_FALSE(Made({"a.example", std::string(65, 'a')}).IsEmpty());
}

TEST(GenerateCsr, GivesNothingWithoutAName) {
  EXPECT_TRUE(Made(Names{}).IsEmpty());
  EXPECT_TRUE(Made({""}).IsEmpty());
  EXPECT_TRUE(Made({"a.example", ""}).IsEmpty());
}

TEST(GenerateCsr, EmptiesTheOutputsOfAnEarlierCall) {
  std::string request = "old request";
  std::string key = "old key";
  GenerateCsr({}, request, key);
  EXPECT_EQ(request, "");
  EXPECT_EQ(key, "");
}

TEST(GenerateCsr, GivesNothingWhenNoKeyCanBeMade) {
  const test::NoAlgorithms none;
  EXPECT_TRUE(Made({"a.example"}).IsEmpty());
}

TEST(GenerateCsr, GivesNoRequestForAKeyThatCannotBeWritten) {
  const test::KeyOutputFails fails;
  EXPECT_TRUE(Made({"a.example"}, KeyType::kEc256).IsEmpty());
}

TEST(GenerateCsr, GivesNoRequestWithoutASignature) {
  const test::RequestSignatureFails fails;
  EXPECT_TRUE(Made({"a.example"}).request_pem.empty());
}

TEST(GenerateCsr, GivesNothingForAnEmptyNameAmongOthers) {
  EXPECT_TRUE(Made({"a.example", ""}).IsEmpty());
}

TEST(GenerateCsr, KeepsTheKeyWhenOnlyTheRequestCannotBeWritten) {
  const test::RequestOutputFails fails;
  const Made made({"a.example"});
  EXPECT_EQ(made.request_pem, "");
  EXPECT_TRUE(made.key);
}

}  // namespace
}  // namespace kova
