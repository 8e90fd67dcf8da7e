#pragma once

#include <string>
#include <string_view>

namespace tarvish::testing {

// bytes with every byte that a failure message would hide or garble written as an escape:
// \r, \n, \t, \0, \\ for a backslash, \xNN for any other byte below 0x20 or above 0x7E.
// Different byte strings give different texts, so comparing two Visible texts compares the
// bytes, and a failure shows them readably.
std::string Visible(std::string_view bytes);

}  // namespace tarvish::testing
