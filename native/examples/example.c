/* Using libtarvish from C: store a greeting and a small hash, read them back.
 *
 *   cc example.c $(pkg-config --cflags --libs tarvish) -o example
 *   ./example 127.0.0.1 6379
 */
#include <stdio.h>
#include <stdlib.h>

#include <tarvish.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s HOST PORT\n", argv[0]);
    return 2;
  }
  void* client = CreateClient(argv[1], (int32_t)atoi(argv[2]));
  if (client == NULL) {
    fprintf(stderr, "cannot connect to %s:%s\n", argv[1], argv[2]);
    return 1;
  }

  NativeStringSet(client, "greeting", "Hello, Tarvish");
  char* greeting = NativeStringGet(client, "greeting"); /* ours until NativeFreeString */
  printf("greeting = %s\n", greeting ? greeting : "(failed)");
  int ok = greeting != NULL; /* decided before the free: a freed pointer must not be read */
  NativeFreeString(greeting);

  NativeHashMultiSet(client, "user:1", "name Ann city Oslo");
  NativeDictionary user = NativeHashGetAll(client, "user:1");
  for (int32_t i = 0; i < user.count; ++i) {
    printf("user:1 %s = %s\n", user.entries[i].key, user.entries[i].value);
  }
  ok = ok && user.count == 2;
  NativeFreeDictionary(user); /* frees every key and value too */

  /* Any value, blanks and quotes included: one array element is one argument. */
  const char* const fields[] = {"subject", "from"};
  const char* const values[] = {"Hello \"World\"", "ann"};
  ok = ok && NativeHashMultiSetArgv(client, "mail:1", fields, values, 2);
  char* subject = NativeHashGet(client, "mail:1", "subject");
  printf("mail:1 subject = %s\n", subject ? subject : "(failed)");
  ok = ok && subject != NULL;
  NativeFreeString(subject);

  /* Absent told from empty: NULL with the code TARVISH_OK is a nil reply, not a failure. */
  char* missing = NativeTryStringGet(client, "no:such:key");
  const int absent = missing == NULL && NativeGetLastErrorCode() == TARVISH_OK;
  printf("no:such:key %s\n", absent ? "is absent" : "is there, or the call failed");
  ok = ok && absent;
  NativeFreeString(missing);

  DestroyClient(client);
  return ok ? 0 : 1;
}
