// The certificate's key and request, and what is shown of them.
#include "acme/key_and_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error_text.h"
#include "output_capture.h"

namespace kova::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

TEST(KeyAndRequestTest, AreMadeForTheNames) {
  CertificateKey key(KeyType::kEc256);
  const KeyAndRequest made("tag", {"a.example"}, key);
  EXPECT_THAT(made.request_pem, StartsWith("-----BEGIN CERTIFICATE REQUEST-----\n"));
  EXPECT_THAT(made.private_key.text, StartsWith("-----BEGIN PRIVATE KEY-----\n"));
}

TEST(KeyAndRequestTest, AreAnnounced) {
  OutputCapture output(1);
  CertificateKey key(KeyType::kEc256);
  const KeyAndRequest made("tag", {"a.example"}, key);
  EXPECT_THAT(output.Debug(),
              ElementsAre("==> start new-cert.", "generate csr & private key", "get new-cert"));
  EXPECT_THAT(output.Text(), Not(HasSubstr("PRIVATE KEY")));
}

TEST(KeyAndRequestTest, AreShownAtTheSecondLevel) {
  OutputCapture output(2);
  CertificateKey key(KeyType::kEc256);
  const KeyAndRequest made("tag", {"a.example"}, key);
  const std::string text = output.Text();
  EXPECT_THAT(text, HasSubstr("======= Private Key ========"));
  EXPECT_THAT(text, HasSubstr(made.private_key.text));
  EXPECT_THAT(text, HasSubstr("=========== CSR ============"));
  EXPECT_THAT(text, HasSubstr(made.request_pem));
}

TEST(KeyAndRequestTest, WhatCannotBeMadeIsAFailure) {
  CertificateKey key(KeyType::kEc256);
  EXPECT_EQ(ErrorOf([&] { const KeyAndRequest made("tag", {std::string("a\0b", 3)}, key); }),
            "202 tag: Failed to genrate CSR.");
}

}  // namespace
}  // namespace kova::test
