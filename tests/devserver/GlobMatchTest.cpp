// The KEYS pattern language.
#include "GlobMatch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvish::devserver {
namespace {

TEST(GlobMatch, MatchesThePatternLanguageOfKeys) {
  struct Case {
    std::string pattern;
    std::string text;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"*", "", true},
      {"*", "anything", true},
      {"user:*", "user:1", true},
      {"user:*", "user:", true},
      {"user:*", "admin:1", false},
      {"*:name", "user:1:name", true},
      {"*:name", "user:1:names", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"h?llo", "hello", true},
      {"h?llo", "hllo", false},
      {"h?llo", "heello", false},
      {"h[ae]llo", "hallo", true},
      {"h[ae]llo", "hillo", false},
      {"h[^e]llo", "hallo", true},
      {"h[^e]llo", "hello", false},
      {"h[a-b]llo", "hbllo", true},
      {"h[a-b]llo", "hcllo", false},
      {"h[b-a]llo", "hallo", true},  // a reversed range means the same range
      {"[\\]]", "]", true},
      {"h\\*llo", "h*llo", true},
      {"h\\*llo", "hello", false},
      {"\\?", "?", true},
      {"\\?", "a", false},
      {"Key", "key", false},  // case-sensitive
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("pattern " + c.pattern + " text " + c.text);
    EXPECT_EQ(GlobMatch(c.pattern, c.text), c.matches);
  }
}

}  // namespace
}  // namespace tarvish::devserver
