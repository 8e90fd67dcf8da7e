#pragma once

#include <cstddef>
#include <string_view>

namespace tarvish {

// Takes the elements of a list result one by one, as views, for a caller that copies them into
// storage of its own (the C interface does) and so needs no std::string per element.
class ElementSink {
 public:
  virtual ~ElementSink() = default;
  // Called first, once, with the number of elements that follow.
  virtual void Count(std::size_t count) = 0;
  // Called once per element, in order; the view holds only until the call returns.
  virtual void Element(std::string_view element) = 0;
  // Neither may call the client whose call it is part of (see <tarvish/TarvishClient.h>,
  // "Code of the caller's"). What they raise is passed on; the reply is whole by then, so the
  // connection stays usable.

 protected:
  ElementSink() = default;
  ElementSink(const ElementSink&) = default;
  ElementSink(ElementSink&&) = default;
  ElementSink& operator=(const ElementSink&) = default;
  ElementSink& operator=(ElementSink&&) = default;
};

}  // namespace tarvish
