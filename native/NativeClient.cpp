// The client functions of the C interface: handles, time-outs, the raw command exchange, the
// last error and the free functions. Every function is guarded: nothing but its neutral value
// leaves on failure, and the thread's last error tells why.

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <tarvish.h>
#include <tarvish/TarvishClient.h>

#include "Guard.h"
#include "HandleRegistry.h"
#include "LastError.h"
#include "Marshal.h"
#include "TextArguments.h"

using tarvish::TarvishClient;
using tarvish::native::Guarded;
using tarvish::native::HandleRegistry;
using tarvish::native::LineText;
using tarvish::native::MarshalString;
using tarvish::native::TextArgumentOr;
using tarvish::native::WithClient;

extern "C" {

void* CreateClient(const char* host, int32_t port) {
  return NativeCreateClientWithTimeout(host, port, 0);
}

void* NativeCreateClientWithTimeout(const char* host, int32_t port, int32_t connectTimeoutMs) {
  return Guarded<void*>(nullptr, [&] {
    auto client = std::make_unique<TarvishClient>(TextArgumentOr(host, "127.0.0.1"), port,
                                                  std::chrono::milliseconds(connectTimeoutMs));
    return HandleRegistry::Instance().Add(std::move(client));
  });
}

bool NativeSetCommandTimeout(void* handle, int32_t timeoutMs) {
  return WithClient(handle, false, [&](TarvishClient& client) {
    client.SetCommandTimeout(std::chrono::milliseconds(timeoutMs));
    return true;
  });
}

char* NativeGetLastError(void) {
  // Reads the slot without changing it; a copy that cannot be made gives NULL.
  const char* message = tarvish::native::LastErrorMessage();
  if (message == nullptr) return nullptr;
  try {
    return MarshalString(message);
  } catch (...) {
    return nullptr;
  }
}

void DestroyClient(void* handle) {
  Guarded(0, [&] {
    // Unregistered first, so no other call can find the client while it shuts down.
    if (const auto client = HandleRegistry::Instance().Remove(handle)) client->Dispose();
    return 0;
  });
}

bool NativeAuthenticate(void* handle, const char* password) {
  return WithClient(handle, false,
                    [&](TarvishClient& client) { return client.Authenticate(LineText(password)); });
}

char* NativeExecuteCommand(void* handle, const char* command, const char* arguments) {
  return WithClient<char*>(handle, nullptr, [&](TarvishClient& client) {
    const std::string_view argumentText = LineText(arguments);
    const std::vector<std::string_view> words = tarvish::native::SplitWords(argumentText);
    return MarshalString(client.ExecuteCommand(LineText(command), words));
  });
}

void NativeFreeString(char* text) {
  std::free(text);
}

void NativeFreeStringList(NativeStringList list) {
  if (list.items == nullptr || list.count <= 0) return;
  for (int32_t i = 0; i < list.count; ++i) std::free(list.items[i]);
  std::free(list.items);
}

void NativeFreeDictionary(NativeDictionary dictionary) {
  if (dictionary.entries == nullptr || dictionary.count <= 0) return;
  for (int32_t i = 0; i < dictionary.count; ++i) {
    std::free(dictionary.entries[i].key);
    std::free(dictionary.entries[i].value);
  }
  std::free(dictionary.entries);
}

}  // extern "C"
