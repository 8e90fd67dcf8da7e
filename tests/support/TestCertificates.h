#pragma once

#include <string>

#include "ScratchFolder.h"

namespace tarvish::testing {

// Certificates made for one test with the openssl tool, in a scratch folder of their own:
//   ca.pem                 the CA the clients trust
//   server.pem/.key        for localhost and 127.0.0.1, signed by that CA
//   expired.pem            the same names and key, expired yesterday
//   stranger.pem           the same names and key, signed by a CA nobody trusts
//   client.pem/.key        a client certificate signed by the trusted CA
// Throws std::runtime_error when openssl fails.
class TestCertificates {
 public:
  TestCertificates();

  std::string Path(const std::string& name) const { return folder_.Path(name); }

 private:
  ScratchFolder folder_;
};

}  // namespace tarvish::testing
