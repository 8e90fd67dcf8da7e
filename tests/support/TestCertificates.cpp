/*
 * Builds the certificates by running openssl commands in the scratch folder, each step reading
 * files that earlier ones left there. Both CAs come first, then the server's key and request,
 * which is signed three times, then the client's pair. A failing command throws out of the
 * constructor, and the folder member's destructor still removes what was made.
 */
#include "TestCertificates.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tarvish::testing {
namespace {

void Run(const std::string& folder, const std::string& command) {
  // Empty standard input keeps openssl from waiting at a prompt. The quotes around the folder hold
  // only while its path has no single quote.
  const std::string line = "cd '" + folder + "' && " + command + " >/dev/null 2>&1 </dev/null";
  if (std::system(line.c_str()) != 0) throw std::runtime_error("openssl failed: " + command);
}

}  // namespace

TestCertificates::TestCertificates() {
  const std::string dir = folder_.Path("");
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  folder_.Write("server.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n", 0600);
  folder_.Write("client.ext", "extendedKeyUsage=clientAuth\n", 0600);
  for (const char* ca : {"ca", "stranger-ca"}) {
    Run(dir, std::string("openssl req -x509 ") + key + " -keyout " + ca + ".key -out " + ca +
                 ".pem -days 2 -subj /CN=" + ca);
  }
  Run(dir, "openssl req " + key + " -keyout server.key -out server.csr -subj /CN=localhost");
  const auto sign = [&](const std::string& csr, const std::string& ca, const std::string& out,
                        const std::string& days, const std::string& ext) {
    Run(dir, "openssl x509 -req -in " + csr + " -CA " + ca + ".pem -CAkey " + ca +
                 ".key -CAcreateserial -out " + out + " -days " + days + " -extfile " + ext);
  };
  sign("server.csr", "ca", "server.pem", "2", "server.ext");
  // Minus one day puts the end of validity before the moment of signing.
  sign("server.csr", "ca", "expired.pem", "-1", "server.ext");
  // Reusing the request keeps server.key valid for this certificate too.
  sign("server.csr", "stranger-ca", "stranger.pem", "2", "server.ext");
  Run(dir, "openssl req " + key + " -keyout client.key -out client.csr -subj /CN=client");
  sign("client.csr", "ca", "client.pem", "2", "client.ext");
}

}  // namespace tarvish::testing
