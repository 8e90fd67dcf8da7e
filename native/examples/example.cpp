// Using libtarvish from C++ through its C interface, with the results held by unique_ptr.
//
//   find_package(tarvish 1 REQUIRED)
//   target_link_libraries(example PRIVATE tarvish::tarvish)

#include <tarvish.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct FreeString {
  void operator()(char* text) const { NativeFreeString(text); }
};
using ResultString = std::unique_ptr<char, FreeString>;

struct Destroy {
  void operator()(void* handle) const { DestroyClient(handle); }
};
using Client = std::unique_ptr<void, Destroy>;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s HOST PORT\n", argv[0]);
    return 2;
  }
  const Client client(CreateClient(argv[1], std::atoi(argv[2])));
  if (!client) {
    std::fprintf(stderr, "cannot connect to %s:%s\n", argv[1], argv[2]);
    return 1;
  }

  NativeStringSet(client.get(), "greeting", "Hello, Tarvish");
  const ResultString greeting(NativeStringGet(client.get(), "greeting"));
  std::printf("greeting = %s\n", greeting ? greeting.get() : "(failed)");

  NativeHashMultiSet(client.get(), "user:1", "name Ann city Oslo");
  const NativeDictionary user = NativeHashGetAll(client.get(), "user:1");
  for (int32_t i = 0; i < user.count; ++i) {
    std::printf("user:1 %s = %s\n", user.entries[i].key, user.entries[i].value);
  }
  const bool complete = user.count == 2;
  NativeFreeDictionary(user);

  // Any value, blanks and quotes included: one array element is one argument.
  const char* const fields[] = {"subject", "from"};
  const char* const values[] = {"Hello \"World\"", "ann"};
  NativeHashMultiSetArgv(client.get(), "mail:1", fields, values, 2);
  const ResultString subject(NativeHashGet(client.get(), "mail:1", "subject"));
  std::printf("mail:1 subject = %s\n", subject ? subject.get() : "(failed)");

  // Absent told from empty: NULL with the code TARVISH_OK is a nil reply, not a failure.
  const ResultString missing(NativeTryStringGet(client.get(), "no:such:key"));
  const bool absent = !missing && NativeGetLastErrorCode() == TARVISH_OK;
  std::printf("no:such:key %s\n", absent ? "is absent" : "is there, or the call failed");
  return greeting && complete && subject && absent ? 0 : 1;
}
