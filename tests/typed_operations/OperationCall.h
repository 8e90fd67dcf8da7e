#pragma once

#include <functional>
#include <string>

#include <tarvish/TarvishClient.h>

#include "Show.h"

namespace tarvish::testing {

// A typed operation as a row of a table calls it: on the given client, with the row's arguments,
// its result rendered by Show, so that one table holds operations of every result type.
using OperationCall = std::function<std::string(TarvishClient&)>;

}  // namespace tarvish::testing
