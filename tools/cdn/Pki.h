#pragma once
// A throwaway certificate authority and a server certificate for 127.0.0.1 and localhost,
// made with OpenSSL (P-256 keys, valid from an hour ago for two days) and written as PEM
// files into a folder. Throws std::runtime_error naming the step that failed.

#include <string>

namespace cdn {

struct PkiFiles {
    std::string caFile;    // the certificate authority a client trusts
    std::string certFile;  // the server certificate, signed by it
    std::string keyFile;   // the server's private key (file mode 0600)
};

PkiFiles makePki(const std::string& folder);

}  // namespace cdn
