// Linked into a test program, this runs all of its tests under the locale that the variable
// TARVISH_TEST_LOCALE names (tr_TR.UTF-8, de_DE.UTF-8, ...): the C library's locale and the
// C++ global locale, as a program that uses the client may set them. Without the variable the
// program runs as it always does. A locale this machine lacks skips every test, saying so.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <string>

namespace {

class LocaleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* name = std::getenv("TARVISH_TEST_LOCALE");
    if (name == nullptr || *name == '\0') return;
    if (std::setlocale(LC_ALL, name) == nullptr) {
      GTEST_SKIP() << "locale " << name << " is not installed";
    }
    try {
      std::locale::global(std::locale(name));
    } catch (const std::runtime_error&) {
      GTEST_SKIP() << "locale " << name << " is not installed";
    }
    std::printf("Running under the locale %s\n", name);
  }
};

// Registered before main runs, as GoogleTest's own main needs it.
const ::testing::Environment* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new LocaleEnvironment);

}  // namespace
