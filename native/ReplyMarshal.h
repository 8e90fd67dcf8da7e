#pragma once

#include <span>

#include <tarvish.h>
#include <tarvish/Reply.h>

namespace tarvish::native {

// A reply tree for a C caller: one malloc block that holds every node, every array of element
// pointers and every value's bytes (each followed by one NUL), so that free() of the root
// releases the whole tree (NativeFreeReply). Throws std::bad_alloc, leaving nothing allocated.
NativeReply* MarshalReply(const Reply& reply);

// The same for the replies of a batch: a root of kind TARVISH_REPLY_ARRAY whose elements are
// the replies, in order (no elements, and a NULL element array, for none).
NativeReply* MarshalReplies(std::span<const Reply> replies);

}  // namespace tarvish::native
