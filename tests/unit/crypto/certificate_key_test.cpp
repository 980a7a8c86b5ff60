#include "crypto/certificate_key.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <future>
#include <thread>

#include "libcrypto_watch.h"

namespace kova {
namespace {

TEST(KeyType, HasOneNameEach) {
  for (const char* name : {"rsa2048", "rsa3072", "rsa4096", "ec256", "ec384"}) {
    const std::optional<KeyType> type = ParseKeyType(name);
    ASSERT_TRUE(type) << name;
    EXPECT_STREQ(NameOf(*type), name);
  }
  EXPECT_EQ(ParseKeyType("rsa4096"), KeyType::kRsa4096);
  EXPECT_EQ(ParseKeyType("ec256"), KeyType::kEc256);
  for (const char* name : {"", "RSA2048", "rsa2048 ", "rsa1024", "ec", "ec521", "P-256"}) {
    EXPECT_FALSE(ParseKeyType(name)) << name;
  }
}

// The PEM text of what `key` gives, in the form that every key of its type has.
std::string Taken(CertificateKey& key) {
  const EvpPkeyPtr taken = key.Take();
  return taken ? KeyPem(*taken, key.Type()) : "none";
}

TEST(CertificateKey, IsAnotherAtEachCall) {
  CertificateKey key(KeyType::kRsa2048);
  key.MakeAhead();
  const std::string first = Taken(key);
  EXPECT_EQ(first.substr(0, 31), "-----BEGIN RSA PRIVATE KEY-----");
  EXPECT_NE(first, Taken(key));
}

// Here no key can be made any more: it must have been made before.
TEST(CertificateKey, IsMadeAhead) {
  CertificateKey key(KeyType::kRsa3072);
  key.MakeAhead();
  const test::NoKeys none;
  const EvpPkeyPtr taken = key.Take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(EVP_PKEY_get_bits(taken.get()), 3072);
  EXPECT_FALSE(key.Take());
}

// Nothing is asked for when it takes no time: here a child could make one, but we cannot.
TEST(CertificateKey, OfACurveIsMadeWhenItIsTaken) {
  CertificateKey key(KeyType::kEc256);
  key.MakeAhead();
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(Taken(key).substr(0, 27), "-----BEGIN PRIVATE KEY-----");
}

TEST(CertificateKey, IsMadeWhenItIsTakenAmongThreads) {
  CertificateKey key(KeyType::kRsa2048);
  std::promise<void> done;
  std::thread other([end = done.get_future()] { end.wait(); });
  key.MakeAhead();
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  done.set_value();
  other.join();
  EXPECT_EQ(Taken(key).substr(0, 31), "-----BEGIN RSA PRIVATE KEY-----");
}

TEST(CertificateKey, IsMadeWhenItIsTakenWhereItCouldNotBeMadeAhead) {
  CertificateKey key(KeyType::kRsa2048);
  {
    const test::NoKeys none;  // for the child, too
    key.MakeAhead();
  }
  EXPECT_EQ(Taken(key).substr(0, 31), "-----BEGIN RSA PRIVATE KEY-----");
}

}  // namespace
}  // namespace kova
