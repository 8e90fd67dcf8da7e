#pragma once

#include <cstddef>

#include <tarvish/Export.h>

namespace tarvish {

// A block of memory that a value operation receives a value into, for callers that keep values
// in blocks of their own (the C interface keeps them in blocks of the C heap, which its callers
// release with free()). The client grows the block as the value's bytes arrive and reads them
// straight into it, so a large value is neither copied nor held twice.
class TARVISH_CLIENT_API ValueBlock {
 public:
  virtual ~ValueBlock() = default;
  // Makes the block hold `size` bytes, with room for `capacity` bytes in all (capacity >= size),
  // so that a later Resize up to `capacity` needs no new memory. The first bytes, up to the
  // smaller of the old and the new size, stay as they are; the bytes after them are the
  // client's to overwrite. Returns the first byte (valid until the next Resize). Throws
  // std::bad_alloc when there is not the memory, leaving the block as it was; it may throw
  // anything else too (a quota), which the value operation passes on. Whatever it throws while
  // the reply arrives closes the connection. It must not call the client it is filled by: that
  // call raises MisuseError, and so does the value operation.
  virtual char* Resize(std::size_t size, std::size_t capacity) = 0;

 protected:
  ValueBlock() = default;
  ValueBlock(const ValueBlock&) = default;
  ValueBlock(ValueBlock&&) = default;
  ValueBlock& operator=(const ValueBlock&) = default;
  ValueBlock& operator=(ValueBlock&&) = default;
};

}  // namespace tarvish
