/*
 * Builds a two-level certificate chain for tests and writes it as PEM files. makeTestPki first
 * creates a self-signed authority, then signs a server certificate with the authority's key, and
 * saves both certificates and the server's key. The authority's own key is never written, so it is
 * gone once the function returns. Failures caught by check are thrown as std::runtime_error.
 */
#include "TestPki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace enginetest {

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

EVP_PKEY* newKey() {
    EVP_PKEY* k = EVP_EC_gen("P-256");
    check(k != nullptr, "key generation");
    return k;
}

// The certificate must already hold its public key, because the "hash" identifier is computed from
// it. X509_add_ext stores a copy, so the extension made here is freed here.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed certificate, for which issuerKey has to be the same key as
// key. The caller owns the result.
X509* newCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, long serial, bool ca) {
    X509* c = X509_new();
    check(c != nullptr, "certificate allocation");
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    // Valid from an hour ago, which tolerates small clock differences, until 86400 s (one day)
    // from now.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 86400);
    X509_set_pubkey(c, key);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    X509* iss = issuer ? issuer : c;
    if (ca) {
        addExt(c, iss, NID_basic_constraints, "critical,CA:TRUE");
        addExt(c, iss, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExt(c, iss, NID_subject_key_identifier, "hash");
    } else {
        addExt(c, iss, NID_basic_constraints, "CA:FALSE");
        // Clients that connect by address match the IP entry; the DNS entry serves only the host
        // name.
        addExt(c, iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExt(c, iss, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers all the fields set above. X509_sign returns
    // the signature length, so success is any positive value.
    check(X509_sign(c, issuerKey, EVP_sha256()) > 0, "signing");
    return c;
}

void writeCert(const std::string& path, X509* c) {
    FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr, "writing the certificate");
    // The result is kept until the file is closed, so that a throw does not leak the handle.
    bool ok = PEM_write_X509(f, c) == 1;
    std::fclose(f);
    check(ok, "writing the certificate");
}

void writeKey(const std::string& path, EVP_PKEY* k) {
    FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr, "writing the key");
    bool ok = PEM_write_PrivateKey(f, k, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    check(ok, "writing the key");
}

}  // namespace

TestPki makeTestPki(const std::string& folder) {
    std::filesystem::create_directories(folder);
    EVP_PKEY* caKey = newKey();
    X509* ca = newCert(caKey, "Game Host Test CA", nullptr, caKey, 1, true);
    EVP_PKEY* key = newKey();
    X509* leaf = newCert(key, "localhost", ca, caKey, 2, false);
    TestPki p{folder + "/ca.pem", folder + "/cert.pem", folder + "/key.pem"};
    writeCert(p.caFile, ca);
    writeCert(p.certFile, leaf);
    writeKey(p.keyFile, key);
    X509_free(leaf);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(caKey);
    return p;
}

}  // namespace enginetest
