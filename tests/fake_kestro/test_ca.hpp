/*
 * Builds a P-256 certificate authority and a server certificate signed by it, then loads the
 * server pair into a TLS context and writes the authority's certificate to a PEM file for a client
 * to trust. The constructor's order matters: the authority must exist before the leaf, which takes
 * its issuer name and signature from it. The object owns the keys, certificates and context until
 * its destructor runs, so a pointer from server_context must not outlive it.
 */
#pragma once
// A certificate authority made at test time, with a certificate for
// 127.0.0.1, and the TLS server context that presents it.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

namespace pixmora::test {

class TestCa {
 public:
  explicit TestCa(const std::filesystem::path& pem_file) : pem_file_(pem_file) {
    ca_key_ = EVP_EC_gen("P-256");
    ca_ = make_cert(ca_key_, ca_key_, nullptr, "Pixmora Test CA", true);
    leaf_key_ = EVP_EC_gen("P-256");
    leaf_ = make_cert(leaf_key_, ca_key_, ca_, "127.0.0.1", false);
    FILE* f = std::fopen(pem_file.c_str(), "w");
    PEM_write_X509(f, ca_);
    std::fclose(f);
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, leaf_);
    SSL_CTX_use_PrivateKey(ctx_, leaf_key_);
  }
  ~TestCa() {
    SSL_CTX_free(ctx_);
    X509_free(leaf_);
    X509_free(ca_);
    EVP_PKEY_free(leaf_key_);
    EVP_PKEY_free(ca_key_);
  }
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::filesystem::path& pem_file() const { return pem_file_; }
  SSL_CTX* server_context() const { return ctx_; }

 private:
  // Without an issuer the certificate acts as its own, the self-signed case. X509_add_ext stores a
  // copy, so the extension made here is freed here.
  static void extend(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  static X509* make_cert(EVP_PKEY* key, EVP_PKEY* signer, X509* issuer, const char* cn, bool ca) {
    static std::atomic<long> serial{1};
    X509* cert = X509_new();
    // Versions count from zero, so 2 means X.509 v3, the first that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    if (ca) {
      extend(cert, issuer, NID_basic_constraints, "critical,CA:TRUE");
      extend(cert, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
      extend(cert, issuer, NID_basic_constraints, "CA:FALSE");
      // A client that connects to an IP address matches it against this entry, not against the
      // common name.
      extend(cert, issuer, NID_subject_alt_name, "IP:127.0.0.1");
      extend(cert, issuer, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers every field set above.
    X509_sign(cert, signer, EVP_sha256());
    return cert;
  }
  std::filesystem::path pem_file_;
  EVP_PKEY* ca_key_ = nullptr;
  EVP_PKEY* leaf_key_ = nullptr;
  X509* ca_ = nullptr;
  X509* leaf_ = nullptr;
  SSL_CTX* ctx_ = nullptr;
};

}  // namespace pixmora::test
