#pragma once

// Marks the classes and functions that the client library exports. The library is compiled
// with hidden visibility, so a shared build exports these and nothing else (the socket, the
// command encoding and the reply rules stay inside it); in a static build the mark is inert.
// Every function that a public header declares and the library defines needs the mark, or a
// shared build hides it from its callers (the layering test checks this).
#if defined(__GNUC__) || defined(__clang__)
#define TARVISH_CLIENT_API __attribute__((visibility("default")))
#else
#define TARVISH_CLIENT_API
#endif
