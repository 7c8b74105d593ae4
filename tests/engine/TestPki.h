// A throwaway certificate authority and a server certificate for 127.0.0.1 / localhost,
// made with OpenSSL when a test needs them and written as PEM files into `folder`.
#pragma once

#include <string>

namespace enginetest {

struct TestPki {
    std::string caFile;
    std::string certFile;
    std::string keyFile;
};

// Throws std::runtime_error when OpenSSL fails.
TestPki makeTestPki(const std::string& folder);

}  // namespace enginetest
