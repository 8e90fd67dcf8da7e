#pragma once

#include <cstdint>
#include <string>

#include <tarvish.h>

namespace tarvish::testing {

// Results of the C functions as text, so that one table of cases can hold every function.
// Rendering frees the result with its free function. The empty list and dictionary, {NULL, 0},
// render as "{NULL, 0}", apart from a list or dictionary with a block but no elements.

// The last error of the calling thread as text, "NULL" when the last call did not fail; frees
// the copy it reads.
inline std::string LastErrorText() {
  char* message = NativeGetLastError();
  if (message == nullptr) return "NULL";
  std::string text = message;
  NativeFreeString(message);
  return text;
}

inline std::string Render(bool value) {
  return value ? "true" : "false";
}

inline std::string Render(std::int32_t value) {
  return std::to_string(value);
}

inline std::string Render(char* text) {
  if (text == nullptr) return "NULL";
  const std::string rendered = '"' + std::string(text) + '"';
  NativeFreeString(text);
  return rendered;
}

inline std::string Render(NativeStringList list) {
  if (list.items == nullptr) return list.count == 0 ? "{NULL, 0}" : "malformed";
  std::string rendered = "[";
  for (std::int32_t i = 0; i < list.count; ++i) {
    rendered += (i > 0 ? "," : "") + std::string(list.items[i] ? list.items[i] : "NULL");
  }
  NativeFreeStringList(list);
  return rendered + "]";
}

inline std::string Render(NativeDictionary dictionary) {
  if (dictionary.entries == nullptr) return dictionary.count == 0 ? "{NULL, 0}" : "malformed";
  std::string rendered = "{";
  for (std::int32_t i = 0; i < dictionary.count; ++i) {
    rendered += (i > 0 ? "," : "") + std::string(dictionary.entries[i].key) + "=" +
                dictionary.entries[i].value;
  }
  NativeFreeDictionary(dictionary);
  return rendered + "}";
}

}  // namespace tarvish::testing
