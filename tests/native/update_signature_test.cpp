// minisign verification, version order, the release manifest and the claims
// a signed package makes in its trusted comment.
#include <gtest/gtest.h>

#include "app_update/minisign.hpp"
#include "app_update/release.hpp"
#include "context/config.hpp"
#include "update_fixtures.hpp"

namespace {

using namespace pixmora::app_update;
using pixmora::test::bytes_of;
using pixmora::test::claims;
using pixmora::test::SignOptions;
using pixmora::test::TestKey;

// Takes the key and the signature in their text forms, so parsing and verifying are tested
// together. A signature text that does not parse returns the parser's failure in the same Status
// type as a failed check, and callers need not tell the two apart.
Status verify_with(const TestKey& key, std::string_view signature_text, std::string_view data) {
  auto pk = minisign::parse_public_key(key.public_key_setting());
  EXPECT_TRUE(pk.ok()) << pk.error();
  auto sig = minisign::parse_signature(signature_text);
  if (!sig) return sig.failure();
  return minisign::verify(*pk, *sig, bytes_of(data));
}

TEST(Minisign, TheBuiltInKeyIsAMinisignKey) {
  // The key comes from the application's configuration, so replacing it there means changing the
  // id expected below too.
  auto key = minisign::parse_public_key(pixmora::context::kUpdaterPublicKey);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(minisign::key_id_hex(key->key_id), "EAFD666AEA3D01A4");
}

TEST(Minisign, PlainAndPrehashedSignaturesVerifyInBothTextForms) {
  TestKey key;
  const std::string data = "the package bytes";
  // Two algorithms times two text forms make four signatures. The parser is not told which form it
  // gets, so it has to recognise a signature file and a manifest signature by itself.
  for (bool prehashed : {false, true}) {
    SignOptions o{prehashed, claims("1.2.0")};
    for (const auto& text : {key.signature_file(bytes_of(data), o), key.manifest_signature(bytes_of(data), o)}) {
      auto sig = minisign::parse_signature(text);
      ASSERT_TRUE(sig.ok()) << sig.error();
      EXPECT_EQ(sig->prehashed, prehashed);
      EXPECT_EQ(sig->trusted_comment, claims("1.2.0"));
      auto v = verify_with(key, text, data);
      EXPECT_TRUE(v.ok()) << "prehashed " << prehashed << ": " << v.error();
    }
  }
}

TEST(Minisign, EveryMismatchIsASignatureFailure) {
  TestKey key;
  TestKey other({9, 9, 9, 9, 9, 9, 9, 9});
  const std::string data = "the package bytes";
  struct Case {
    const char* name;
    std::string signature;
    std::string data;
  };
  // Each row changes one thing against a signature that would verify. The options are, in order,
  // prehashed, the trusted comment, a key id to write instead of the signer's own, and the switch
  // for the altered comment.
  const std::vector<Case> cases = {
      {"changed data", key.signature_file(bytes_of(data), {false, claims("1.2.0")}), data + "!"},
      {"changed data, prehashed", key.signature_file(bytes_of(data), {true, claims("1.2.0")}), data + "!"},
      {"another key id", key.signature_file(bytes_of(data), {false, claims("1.2.0"), other.id()}), data},
      {"another key with our id", [&] {
         // The id matches here and the key material does not, so comparing ids cannot refuse this
         // one; the signature itself has to fail.
         TestKey impostor(key.id());
         return impostor.signature_file(bytes_of(data), {false, claims("1.2.0")});
       }(), data},
      {"changed trusted comment", key.signature_file(bytes_of(data), {false, claims("1.2.0"), {}, true}), data},
  };
  for (const auto& c : cases) {
    auto v = verify_with(key, c.signature, c.data);
    ASSERT_FALSE(v.ok()) << c.name;
    // The wording counts as well: a refusal whose text lacks "signature" fails the test.
    EXPECT_NE(v.error().find("signature"), std::string::npos) << c.name << ": " << v.error();
  }
}

TEST(Minisign, MalformedTextsAreRefused) {
  TestKey key;
  std::string good = key.signature_file(bytes_of("x"), {false, claims("1.2.0")});
  // This copy differs from the good text in two characters. The newline in the search ties the
  // match to the start of a line, so an RW in the middle of other text is not hit.
  std::string unknown_algorithm = good;
  // "RW" starts the base64 of "Ed"; "RX" decodes to another algorithm.
  unknown_algorithm.replace(unknown_algorithm.find("\nRW") + 1, 2, "RX");
  for (const std::string& text : {std::string(""), std::string("not base64 at all!"), good.substr(0, good.size() / 2),
                                  unknown_algorithm}) {
    EXPECT_FALSE(minisign::parse_signature(text).ok()) << text;
  }
  EXPECT_FALSE(minisign::parse_public_key("dW50cnVzdGVkIGNvbW1lbnQ6").ok());
}

TEST(UpdateVersions, FollowSemanticVersionOrder) {
  // Number parts compare as numbers, so beta.2 comes before beta.11 and 1.1.9 before 1.10.0, where
  // text order would say the reverse. A pre-release comes before its release, and a longer
  // pre-release after its own prefix.
  const std::vector<std::pair<std::string, std::string>> ascending = {
      {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-alpha.1", "1.0.0-alpha.beta"}, {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},          {"1.1.0", "1.1.1"},                   {"1.1.9", "1.10.0"},
      {"1.9.9", "2.0.0"},               {"v1.1.0", "1.2.0+build.7"},
  };
  for (const auto& [lower, higher] : ascending) {
    auto a = parse_version(lower), b = parse_version(higher);
    ASSERT_TRUE(a && b) << lower << " " << higher;
    EXPECT_LT(compare(*a, *b), 0) << lower << " < " << higher;
    // Asking both ways round catches a comparison that answers "less" whatever the order of its
    // arguments.
    EXPECT_GT(compare(*b, *a), 0) << higher << " > " << lower;
  }
  // A leading v and the build part after the plus sign are accepted but carry no weight in the
  // order.
  EXPECT_EQ(compare(*parse_version("1.1.0"), *parse_version("v1.1.0+meta")), 0);
  // Exactly three numbers are needed, without leading zeros (1.02.3), and no part of a pre-release
  // may be empty (1.2.3- and a..b).
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "1.02.3", "1.2.x", "1.2.3-", "1.2.3-a..b"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(UpdateManifest, ReadsBothFormsAndOffersOnlyNewerVersions) {
  const Version running = *parse_version("1.1.0");
  auto platforms = R"({"version":"v1.2.0","notes":"Faster export","pub_date":"2025-01-01T00:00:00Z",
      "platforms":{"darwin-aarch64":{"url":"https://x/mac","signature":"m"},
                   "linux-x86_64":{"url":"https://x/linux.tar.gz","signature":"s"}}})";
  // The platform name picks the entry, so the mac address must not appear. The offered version
  // loses its v: v1.2.0 becomes 1.2.0.
  auto offer = read_manifest(platforms, running, "linux-x86_64");
  ASSERT_TRUE(offer.ok()) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "1.2.0");
  EXPECT_EQ((*offer)->notes, "Faster export");
  EXPECT_EQ((*offer)->url, "https://x/linux.tar.gz");
  EXPECT_EQ((*offer)->signature, "s");

  // In the flat form the address and signature sit at the top level, with no platform to match.
  // Absent notes stay absent instead of turning into an empty text.
  auto flat = read_manifest(R"({"version":"1.1.1","url":"https://x/p","signature":"s"})", running, "linux-x86_64");
  ASSERT_TRUE(flat.ok() && flat->has_value());
  EXPECT_EQ((*flat)->notes, std::nullopt);

  // The version is judged before the package fields. 1.0.9 has neither address nor signature and
  // is still a good answer with no offer, while 1.2.0 without a signature fails further down.
  for (const char* same_or_older : {R"({"version":"1.1.0","url":"u","signature":"s"})",
                                    R"({"version":"1.0.9"})", R"({"version":"1.1.0-rc.1"})"}) {
    auto none = read_manifest(same_or_older, running, "linux-x86_64");
    ASSERT_TRUE(none.ok()) << same_or_older;
    EXPECT_FALSE(none->has_value()) << same_or_older;
  }
  for (const char* broken : {"", "[]", R"({"notes":"x"})", R"({"version":"soon"})",
                             R"({"version":"1.2.0","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})",
                             R"({"version":"1.2.0","url":"https://x/p"})"})
    EXPECT_FALSE(read_manifest(broken, running, "linux-x86_64").ok()) << broken;
}

TEST(UpdateClaims, ThePackageMustNameThisProductAndANewerOfferedVersion) {
  // The last two fields are the offered version and the running one. The claims must equal the
  // former and lie above the latter.
  const PackageIdentity want{"pixmora-linux", "linux", "x86_64", "1.2.0", *parse_version("1.1.0")};
  EXPECT_TRUE(check_claims(claims("1.2.0"), want).ok());
  EXPECT_TRUE(check_claims("product:pixmora-linux target:linux arch:x86_64 version:1.2.0", want).ok());

  struct Case {
    const char* name;
    std::string comment;
    PackageIdentity want;
  };
  // Changes the offered version and leaves the running one at 1.1.0, so the comment and the offer
  // agree and the comparison with the running version alone can refuse.
  auto offering = [&](const char* version) {
    PackageIdentity w = want;
    w.version = version;
    return w;
  };
  const std::vector<Case> refused = {
      {"another product", claims("1.2.0", "pixmora-mac"), want},
      {"another target", claims("1.2.0", "pixmora-linux", "darwin"), want},
      {"another arch", claims("1.2.0", "pixmora-linux", "linux", "aarch64"), want},
      {"another version than offered", claims("1.0.5"), want},
      {"an older version, offered as such", claims("1.0.5"), offering("1.0.5")},
      {"the running version", claims("1.1.0"), offering("1.1.0")},
      {"no claims at all", "timestamp:1700000000\tfile:pixmora.tar.gz", want},
  };
  for (const auto& c : refused) {
    auto s = check_claims(c.comment, c.want);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_NE(s.error().find("signature"), std::string::npos) << c.name << ": " << s.error();
  }
}

}  // namespace
