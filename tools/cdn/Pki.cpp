/*
 * Builds a two-level certificate chain in memory and writes it out as PEM. makePki first makes a
 * self-signed authority, then a leaf signed with the authority's key, both through newCert. Only
 * the authority's certificate reaches the disk; its private key is freed when makePki returns, so
 * a later run starts a new authority. Failed steps reach the caller as exceptions raised by check.
 */
#include "tools/cdn/Pki.h"

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace cdn {

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("content server certificate: ") + what + " failed");
}

struct KeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct CertFree { void operator()(X509* c) const { X509_free(c); } };
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key newKey() {
    Key k(EVP_EC_gen("P-256"));
    check(k != nullptr, "key generation");
    return k;
}

// The context gives OpenSSL both certificates, because a value such as "hash" is computed from the
// subject's public key; the key must therefore be set before any extension. X509_add_ext stores a
// copy, so ext is freed here, before the check that may throw.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "certificate extension");
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    check(ok, "certificate extension");
}

Cert newCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
    Cert c(X509_new());
    check(c != nullptr, "certificate allocation");
    X509_set_version(c.get(), 2);
    // Random serials: a client that cached an earlier run's CA must not confuse the two.
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial number");
    // Clearing the top bit (0xff becomes 0x7f) lets the positive DER integer fit in 16 bytes
    // without a leading zero.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c.get())) != nullptr, "serial number");
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), 2 * 86400);
    check(X509_set_pubkey(c.get(), key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // A null issuer means self-signed: the certificate's own subject, already filled in above, is
    // copied as its issuer.
    X509_set_issuer_name(c.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* iss = issuer ? issuer : c.get();
    if (ca) {
        addExt(c.get(), iss, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExt(c.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExt(c.get(), iss, NID_subject_key_identifier, "hash");
    } else {
        addExt(c.get(), iss, NID_basic_constraints, "CA:FALSE");
        // Clients match the host they dialled against this list, so another name or address fails
        // verification.
        addExt(c.get(), iss, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExt(c.get(), iss, NID_key_usage, "critical,digitalSignature");
        addExt(c.get(), iss, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers every field and extension set above.
    check(X509_sign(c.get(), issuerKey, EVP_sha256()) > 0, "signing");
    return c;
}

void writePem(const std::string& path, const std::function<bool(FILE*)>& write, mode_t mode) {
    FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr, ("writing " + path).c_str());
    ::fchmod(fileno(f), mode);
    bool ok = write(f);
    // fclose flushes, so a full disk may show only here; it stands first so that the file is
    // closed even when write failed.
    ok = (std::fclose(f) == 0) && ok;
    check(ok, ("writing " + path).c_str());
}

}  // namespace

PkiFiles makePki(const std::string& folder) {
    std::filesystem::create_directories(folder);
    Key caKey = newKey();
    Cert ca = newCert(caKey.get(), "Game Host Content Server CA", nullptr, caKey.get(), true);
    Key key = newKey();
    Cert leaf = newCert(key.get(), "localhost", ca.get(), caKey.get(), false);
    PkiFiles p{folder + "/ca.pem", folder + "/cert.pem", folder + "/key.pem"};
    writePem(p.caFile, [&](FILE* f) { return PEM_write_X509(f, ca.get()) == 1; }, 0644);
    writePem(p.certFile, [&](FILE* f) { return PEM_write_X509(f, leaf.get()) == 1; }, 0644);
    writePem(p.keyFile, [&](FILE* f) {
        return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    }, 0600);
    return p;
}

}  // namespace cdn
