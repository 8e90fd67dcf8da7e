#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

#include <tarvish/ValueBlock.h>

namespace tarvish::native {

// A value block in the C heap, for the C interface's value results, which its callers release
// with free() (NativeFreeString). Grown with realloc, which moves the pages of a large block
// instead of copying its bytes; one byte more than the capacity asked for is kept for the NUL
// that ends the result. Freed unless Release handed it over.
class CHeapBlock final : public ValueBlock {
 public:
  CHeapBlock() = default;
  CHeapBlock(const CHeapBlock&) = delete;
  CHeapBlock& operator=(const CHeapBlock&) = delete;
  ~CHeapBlock() override { std::free(data_); }

  char* Resize(std::size_t size, std::size_t capacity) override {
    if (data_ == nullptr || capacity >= allocated_) {
      void* const grown = std::realloc(data_, capacity + 1);
      if (grown == nullptr) throw std::bad_alloc();
      data_ = static_cast<char*>(grown);
      allocated_ = capacity + 1;
    }
    size_ = size;
    return data_;
  }

  // The value as a result string: its bytes followed by one NUL byte, now the caller's.
  char* Release() {
    if (data_ == nullptr) Resize(0, 0);
    data_[size_] = '\0';
    allocated_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t allocated_ = 0;  // bytes of data_, the NUL's included
};

}  // namespace tarvish::native
