#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tarvish::testing {

// The two ways a table of cases is named after the `name` member of its cases.

// Names each instantiated case of a parameterized test, for INSTANTIATE_TEST_SUITE_P.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
    return param.param.name;
  }
};

// Prints a case as its name, so that a failure names the case instead of dumping its bytes.
// A test file makes it found for its case types with `using tarvish::testing::PrintTo;` in their
// namespace; being constrained, it is preferred to GoogleTest's own printer.
template <typename Case>
  requires requires(const Case& c, std::ostream& os) { os << c.name; }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

}  // namespace tarvish::testing
