#pragma once

namespace tarvish {

// Owns one connected TCP socket (placeholder until the client core lands).
class Socket {};

}  // namespace tarvish
