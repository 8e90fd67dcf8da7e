/* The C interface as a C program sees it: every function of tarvish.h, against development
 * servers that this program starts itself (the path of tarvish-devserver is its one argument).
 * Byte-exact wire checks live in the C++ tests; here the effects are checked through the
 * server. Exit status 0 when every check passed. */
#define _POSIX_C_SOURCE 200809L

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tarvish.h>

static int failures = 0;

#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                                   \
    }                                                                               \
  } while (0)

/* Checks a result string against the expected text (NULL: no text) and frees it. */
#define CHECK_TEXT(result, expected) CheckText((result), (expected), __FILE__, __LINE__)

static void CheckText(char* result, const char* expected, const char* file, int line) {
  const int same =
      (result == NULL || expected == NULL) ? result == expected : strcmp(result, expected) == 0;
  if (!same) {
    fprintf(stderr, "%s:%d: got %s%s%s, expected %s%s%s\n", file, line, result ? "\"" : "",
            result ? result : "NULL", result ? "\"" : "", expected ? "\"" : "",
            expected ? expected : "NULL", expected ? "\"" : "");
    ++failures;
  }
  NativeFreeString(result);
}

/* Checks that a result string begins with the expected text and frees it. */
#define CHECK_PREFIX(result, prefix) CheckPrefix((result), (prefix), __FILE__, __LINE__)

static void CheckPrefix(char* result, const char* prefix, const char* file, int line) {
  if (result == NULL || strncmp(result, prefix, strlen(prefix)) != 0) {
    fprintf(stderr, "%s:%d: got %s, expected a text beginning \"%s\"\n", file, line,
            result ? result : "NULL", prefix);
    ++failures;
  }
  NativeFreeString(result);
}

/* ---- Development servers, one process each ---- */

typedef struct DevServer {
  pid_t pid;
  int output; /* read end of its standard output, kept open while it runs */
  int32_t port;
} DevServer;

/* Starts tarvish-devserver on a free port (with --requirepass when password is not NULL) and
 * reads the port from its first line. */
static int StartDevServer(const char* path, const char* password, DevServer* server) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  const pid_t pid = fork();
  if (pid < 0) return 0;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM); /* should this test die first, the server goes too */
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    if (password != NULL) {
      execl(path, path, "--port", "0", "--requirepass", password, (char*)NULL);
    } else {
      execl(path, path, "--port", "0", (char*)NULL);
    }
    _exit(127);
  }
  close(fds[1]);
  char line[16] = {0};
  size_t used = 0;
  while (used + 1 < sizeof line) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    line[used++] = c;
  }
  server->pid = pid;
  server->output = fds[0];
  server->port = (int32_t)atoi(line);
  return server->port > 0;
}

static void StopDevServer(DevServer* server) {
  kill(server->pid, SIGTERM);
  waitpid(server->pid, NULL, 0);
  close(server->output);
}

/* A loopback port that refuses connections: bound, never listening. */
static int BindWithoutListening(int32_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, (struct sockaddr*)&address, sizeof address) != 0 ||
      getsockname(fd, (struct sockaddr*)&address, &length) != 0) {
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

/* ---- Neutral values ---- */

/* Every function but CreateClient and DestroyClient, called with a handle that names no
 * client, returns its neutral value. Keys under "neutral:" must not reach the server. */
static void CheckEveryFunctionIsNeutral(void* handle) {
  CHECK(!NativeAuthenticate(handle, "pw"));
  CHECK_TEXT(NativeExecuteCommand(handle, "SET", "neutral:raw v"), NULL);
  CHECK(!NativeStringSet(handle, "neutral:s", "v"));
  CHECK_TEXT(NativeStringGet(handle, "neutral:s"), NULL);
  CHECK(NativeDelete(handle, "neutral:s") == 0);
  CHECK_TEXT(NativeKeys(handle, NULL), NULL);
  CHECK(NativeListLeftPush(handle, "neutral:l", "v") == 0);
  CHECK(NativeListRightPush(handle, "neutral:l", "v") == 0);
  CHECK_TEXT(NativeListLeftPop(handle, "neutral:l"), NULL);
  CHECK_TEXT(NativeListRightPop(handle, "neutral:l"), NULL);
  CHECK(NativeListLength(handle, "neutral:l") == 0);
  const NativeStringList range = NativeListRange(handle, "neutral:l", 0, -1);
  CHECK(range.items == NULL && range.count == 0);
  CHECK_TEXT(NativeListIndex(handle, "neutral:l", 0), NULL);
  CHECK(!NativeListSet(handle, "neutral:l", 0, "v"));
  CHECK(NativeListPosition(handle, "neutral:l", "v", 1, 0) == -1);
  CHECK(!NativeListTrim(handle, "neutral:l", 0, -1));
  CHECK(NativeListRemove(handle, "neutral:l", 0, "v") == 0);
  CHECK(!NativeHashSet(handle, "neutral:h", "f", "v"));
  CHECK_TEXT(NativeHashGet(handle, "neutral:h", "f"), NULL);
  CHECK(!NativeHashDelete(handle, "neutral:h", "f"));
  CHECK(!NativeHashFieldExists(handle, "neutral:h", "f"));
  CHECK(!NativeHashMultiSet(handle, "neutral:h", "f v"));
  const char* const words[] = {"f", "v"};
  CHECK_TEXT(NativeExecuteCommandArgv(handle, "SET", words, 2), NULL);
  CHECK(!NativeHashMultiSetArgv(handle, "neutral:h", words, words + 1, 1));
  CHECK(NativeListLeftPushArgv(handle, "neutral:l", words, 2) == 0);
  CHECK(NativeListRightPushArgv(handle, "neutral:l", words, 2) == 0);
  CHECK_TEXT(NativeTryStringGet(handle, "neutral:s"), NULL);
  CHECK(NativeGetLastErrorCode() == TARVISH_ERROR_UNKNOWN_HANDLE);
  CHECK_TEXT(NativeTryHashGet(handle, "neutral:h", "f"), NULL);
  CHECK_TEXT(NativeTryListIndex(handle, "neutral:l", 0), NULL);
  CHECK_TEXT(NativeTryListLeftPop(handle, "neutral:l"), NULL);
  CHECK_TEXT(NativeTryListRightPop(handle, "neutral:l"), NULL);
  const NativeDictionary all = NativeHashGetAll(handle, "neutral:h");
  CHECK(all.entries == NULL && all.count == 0);
  CHECK(!NativeSetPipelineMode(handle, true));
  CHECK(!NativeSetPipelineMode(handle, false));
  CHECK(!NativeSetBatchSize(handle, 10));
  CHECK_TEXT(NativeFlushPipeline(handle), NULL);
  CHECK(NativeGetQueuedCommandCount(handle) == 0);
  CHECK(!NativeIsPipelineMode(handle));
  CHECK(NativeGetBatchSize(handle) == 0);
  DestroyClient(handle); /* does nothing, and must not crash */
}

static void TestNeutralValues(int32_t port) {
  void* destroyed = CreateClient(NULL, port);
  CHECK(destroyed != NULL);
  DestroyClient(destroyed);

  CheckEveryFunctionIsNeutral(NULL);
  CheckEveryFunctionIsNeutral(destroyed);
  CheckEveryFunctionIsNeutral((void*)(uintptr_t)0x5eed5eed5eedu); /* never given out */

  /* A handle made later does not bring the destroyed one back. */
  void* later = CreateClient(NULL, port);
  CHECK(later != NULL && later != destroyed);
  CHECK(!NativeIsPipelineMode(destroyed) && NativeGetBatchSize(destroyed) == 0);
  CHECK_TEXT(NativeKeys(later, "neutral:*"), NULL); /* nothing was sent */
  DestroyClient(later);
}

static void TestCreateClient(int32_t port) {
  void* byDefaultHost = CreateClient(NULL, port);
  CHECK(byDefaultHost != NULL);
  void* byAddress = CreateClient("127.0.0.1", port);
  void* byName = CreateClient("localhost", port);
  CHECK(byAddress != NULL && byName != NULL);
  CHECK(byDefaultHost != byAddress && byAddress != byName && byName != byDefaultHost);
  DestroyClient(byDefaultHost);
  DestroyClient(byAddress);
  DestroyClient(byName);

  CHECK(CreateClient(NULL, -1) == NULL);
  CHECK_TEXT(NativeGetLastError(), "Port must be between 0 and 65535");
  CHECK(CreateClient(NULL, 65536) == NULL);
  /* Under the reserved .invalid domain, with a first label longer than the 63 bytes a DNS
     label may have, so the resolver fails without sending a query anywhere. */
  CHECK(CreateClient("a-label-longer-than-sixty-three-bytes-so-that-no-dns-query-can-be-built.invalid",
                     port) == NULL);
  int32_t refusing = 0;
  const int fd = BindWithoutListening(&refusing);
  CHECK(fd >= 0);
  CHECK(CreateClient(NULL, refusing) == NULL);
  close(fd);
}

/* ---- Typed functions ---- */

/* Time-outs that do not run out change nothing; the last error tells why a call failed. */
static void TestTimeoutsAndLastError(int32_t port) {
  void* client = NativeCreateClientWithTimeout("localhost", port, 5000);
  CHECK(client != NULL);
  CHECK_TEXT(NativeGetLastError(), NULL);
  CHECK(NativeSetCommandTimeout(client, 5000));
  CHECK(NativeStringSet(client, "t:k", "v"));
  CHECK_TEXT(NativeStringGet(client, "t:k"), "v");
  CHECK(!NativeSetCommandTimeout(client, -1));
  CHECK_TEXT(NativeGetLastError(), "Time-out must not be negative");
  CHECK_TEXT(NativeExecuteCommand(client, "ge\rt", "t:k"), NULL);
  CHECK_TEXT(NativeGetLastError(), "Command must not contain CR, LF or NUL characters");
  CHECK(NativeSetCommandTimeout(client, 0));
  CHECK(NativeDelete(client, "t:k") == 1);
  CHECK_TEXT(NativeGetLastError(), NULL);
  DestroyClient(client);
  CHECK(NativeCreateClientWithTimeout(NULL, port, -5) == NULL);
  CHECK_TEXT(NativeGetLastError(), "Time-out must not be negative");
}

static void TestNewClientDefaults(void* client) {
  CHECK(!NativeIsPipelineMode(client));
  CHECK(NativeGetBatchSize(client) == 1000);
  CHECK(NativeGetQueuedCommandCount(client) == 0);
}

static void TestStringsAndKeys(void* client) {
  CHECK(NativeStringSet(client, "s:a", "alpha"));
  CHECK(NativeStringSet(client, "s:b", "two words"));
  CHECK_TEXT(NativeStringGet(client, "s:a"), "alpha");
  CHECK_TEXT(NativeStringGet(client, "s:b"), "two words");

  /* No value: a non-null empty string, one NUL byte. */
  char* missing = NativeStringGet(client, "s:missing");
  CHECK(missing != NULL && missing[0] == '\0');
  NativeFreeString(missing);

  /* Joined keys: one line feed between neighbours, none after the last. */
  char* keys = NativeKeys(client, "s:*");
  CHECK(keys != NULL && (strcmp(keys, "s:a\ns:b") == 0 || strcmp(keys, "s:b\ns:a") == 0));
  NativeFreeString(keys);
  CHECK_TEXT(NativeKeys(client, "s:a"), "s:a");
  CHECK_TEXT(NativeKeys(client, "nothing:*"), NULL);

  CHECK(NativeDelete(client, "s:a") == 1);
  CHECK(NativeDelete(client, "s:a") == 0);
  CHECK(NativeDelete(client, NULL) == 0);

  /* A null value is the empty text, which is stored as one (empty) argument. */
  CHECK(NativeStringSet(client, "s:empty", NULL));
  CHECK_TEXT(NativeStringGet(client, "s:empty"), "");
  CHECK_TEXT(NativeKeys(client, "s:empty"), "s:empty");

  /* Values are data: a JSON string keeps its quotes, an escape stays as written. */
  CHECK(NativeStringSet(client, "s:json", "\"hello\""));
  CHECK_TEXT(NativeStringGet(client, "s:json"), "\"hello\"");
  CHECK(NativeListRightPush(client, "s:mail", "\"email:1\\r\\n+email:999\"") == 1);
  NativeStringList mail = NativeListRange(client, "s:mail", 0, -1);
  CHECK(mail.count == 1 && strcmp(mail.items[0], "\"email:1\\r\\n+email:999\"") == 0);
  NativeFreeStringList(mail);
  CHECK(NativeDelete(client, "s:json") == 1 && NativeDelete(client, "s:mail") == 1);
}

/* Keys of the whole server: the null pattern means "*". Run on a fresh server. */
static void TestKeysWithNullPattern(void* client) {
  CHECK_TEXT(NativeKeys(client, NULL), NULL);
  CHECK(NativeStringSet(client, "only", "1"));
  CHECK_TEXT(NativeKeys(client, NULL), "only");
  CHECK_TEXT(NativeKeys(client, ""), NULL); /* the empty pattern is passed on, matching none */
  CHECK(NativeDelete(client, "only") == 1);
}

static void CheckList(void* client, const char* key, const char* const* expected, int32_t count) {
  const NativeStringList list = NativeListRange(client, key, 0, -1);
  CHECK(list.count == count);
  CHECK((list.items == NULL) == (count == 0));
  for (int32_t i = 0; i < count && i < list.count; ++i) {
    CHECK(list.items[i] != NULL && strcmp(list.items[i], expected[i]) == 0);
  }
  NativeFreeStringList(list);
}

static void TestLists(void* client) {
  CHECK(NativeListRightPush(client, "l", "b") == 1);
  CHECK(NativeListRightPush(client, "l", "c d") == 2);
  CHECK(NativeListLeftPush(client, "l", "a") == 3);
  const char* const abc[] = {"a", "b", "c d"};
  CheckList(client, "l", abc, 3);
  CHECK(NativeListLength(client, "l") == 3);

  const NativeStringList tail = NativeListRange(client, "l", -2, -1);
  CHECK(tail.count == 2 && strcmp(tail.items[0], "b") == 0 && strcmp(tail.items[1], "c d") == 0);
  NativeFreeStringList(tail);
  const NativeStringList none = NativeListRange(client, "l:missing", 0, -1);
  CHECK(none.items == NULL && none.count == 0);
  NativeFreeStringList(none);

  CHECK_TEXT(NativeListIndex(client, "l", 1), "b");
  CHECK_TEXT(NativeListIndex(client, "l", 10), "");
  CHECK(NativeListSet(client, "l", 1, "B"));
  CHECK(!NativeListSet(client, "l", 10, "x")); /* out of range: an error reply */
  CHECK_TEXT(NativeListIndex(client, "l", 1), "B");

  CHECK(NativeListRightPush(client, "l", "a") == 4); /* a B "c d" a */
  CHECK(NativeListPosition(client, "l", "a", 1, 0) == 0);
  CHECK(NativeListPosition(client, "l", "a", 2, 0) == 3);
  CHECK(NativeListPosition(client, "l", "a", -1, 0) == 3);
  CHECK(NativeListPosition(client, "l", "a", 2, 2) == -1); /* the second lies past maxlen */
  CHECK(NativeListPosition(client, "l", "zzz", 1, 0) == -1);

  CHECK(NativeListRemove(client, "l", 0, "a") == 2);
  const char* const bcd[] = {"B", "c d"};
  CheckList(client, "l", bcd, 2);
  CHECK(NativeListTrim(client, "l", 1, -1));
  const char* const cd[] = {"c d"};
  CheckList(client, "l", cd, 1);

  CHECK_TEXT(NativeListLeftPop(client, "l"), "c d");
  CHECK_TEXT(NativeListLeftPop(client, "l"), "");
  CHECK_TEXT(NativeListRightPop(client, "l"), "");

  /* A null value pushes one empty element. */
  CHECK(NativeListLeftPush(client, "l:empty", NULL) == 1);
  CHECK(NativeListRightPush(client, "l:empty", "x") == 2);
  const NativeStringList empties = NativeListRange(client, "l:empty", 0, -1);
  CHECK(empties.count == 2 && empties.items[0][0] == '\0' && strcmp(empties.items[1], "x") == 0);
  NativeFreeStringList(empties);
  CHECK_TEXT(NativeListRightPop(client, "l:empty"), "x");
  CHECK_TEXT(NativeListRightPop(client, "l:empty"), "");
}

static void TestHashes(void* client) {
  CHECK(NativeHashSet(client, "h", "f", "v"));
  CHECK(!NativeHashSet(client, "h", "f", "w")); /* an existing field: ":0" */
  CHECK_TEXT(NativeHashGet(client, "h", "f"), "w");
  CHECK_TEXT(NativeHashGet(client, "h", "missing"), "");
  CHECK(NativeHashFieldExists(client, "h", "f"));
  CHECK(!NativeHashFieldExists(client, "h", "missing"));
  CHECK(NativeHashDelete(client, "h", "f"));
  CHECK(!NativeHashDelete(client, "h", "f"));

  /* A repeated field takes the later value and keeps its first place. */
  CHECK(NativeHashMultiSet(client, "hm", "  a 1   b 2 a 3 "));
  const NativeDictionary all = NativeHashGetAll(client, "hm");
  CHECK(all.count == 2 && all.entries != NULL);
  if (all.count == 2) {
    CHECK(strcmp(all.entries[0].key, "a") == 0 && strcmp(all.entries[0].value, "3") == 0);
    CHECK(strcmp(all.entries[1].key, "b") == 0 && strcmp(all.entries[1].value, "2") == 0);
  }
  NativeFreeDictionary(all);

  /* An odd number of words is refused before anything is sent. */
  CHECK(!NativeHashMultiSet(client, "hm:odd", "a 1 b"));
  CHECK(NativeHashGetAll(client, "hm:odd").count == 0);
  CHECK_TEXT(NativeKeys(client, "hm:odd"), NULL);
  /* No words at all: the command still goes out (HMSET key), and the server refuses it. */
  CHECK(!NativeHashMultiSet(client, "hm:none", NULL));
  CHECK(!NativeHashMultiSet(client, "hm:none", "   "));

  const NativeDictionary none = NativeHashGetAll(client, "h:missing");
  CHECK(none.entries == NULL && none.count == 0);
  NativeFreeDictionary(none);
}

static void TestExecuteCommand(void* client) {
  /* Blanks separate words; runs of them, leading and trailing ones make no empty words. */
  CHECK_TEXT(NativeExecuteCommand(client, "set", "  x:k   v "), "+OK\r\n");
  CHECK_TEXT(NativeStringGet(client, "x:k"), "v");
  /* A tab is no separator: one word. */
  CHECK_TEXT(NativeExecuteCommand(client, "ECHO", "a\tb"), "+a\tb\r\n");
  CHECK_PREFIX(NativeExecuteCommand(client, "ECHO", "a b"), "-ERR wrong number of arguments");
  /* Quotes are ordinary characters of a word. */
  CHECK_TEXT(NativeExecuteCommand(client, "ECHO", "\"q\""), "+q\r\n");
  CHECK_TEXT(NativeExecuteCommand(client, "ECHO", "say\"hi"), "+say\"hi\r\n");
  /* No arguments. */
  CHECK_TEXT(NativeExecuteCommand(client, "ping", NULL), "+PONG\r\n");
  CHECK_TEXT(NativeExecuteCommand(client, "PING", "   "), "+PONG\r\n");
  /* Error replies come back as text. */
  CHECK_PREFIX(NativeExecuteCommand(client, "NOSUCHCOMMAND", NULL), "-ERR");
  /* An empty command would never be answered, so it is refused; the client stays usable. */
  CHECK_TEXT(NativeExecuteCommand(client, "", "a"), NULL);
  CHECK_TEXT(NativeExecuteCommand(client, NULL, NULL), NULL);
  CHECK_TEXT(NativeExecuteCommand(client, "   ", NULL), NULL);
  /* A word with a line break goes out in the array form, whole: it cannot end the command and
     start another (DEL), and the server, whose replies are '+' lines, refuses it. A line break
     in the name is refused. */
  CHECK_TEXT(NativeExecuteCommand(client, "SET", "x:k a\r\nDEL x:k"),
             "-ERR arguments holding CR or LF are refused: replies are + lines\r\n");
  CHECK_TEXT(NativeExecuteCommand(client, "SET\r\nDEL", "x:k"), NULL);
  CHECK_TEXT(NativeExecuteCommand(client, "config get", "x"), "-ERR unknown command 'CONFIG'\r\n");
  CHECK_TEXT(NativeStringGet(client, "x:k"), "v");
}

static void TestUtf8(void* client) {
  const char* text = "gr\xC3\xBC\xC3\x9F \xE5\x80\xA4 \xF0\x9F\x98\x80"; /* grüß 値 😀 */
  CHECK(NativeStringSet(client, "u:\xE2\x86\x92", text));                /* u:→ */
  CHECK_TEXT(NativeStringGet(client, "u:\xE2\x86\x92"), text);
  CHECK_TEXT(NativeKeys(client, "u:*"), "u:\xE2\x86\x92");
  CHECK_TEXT(NativeExecuteCommand(client, "ECHO", "\xE5\x80\xA4"), "+\xE5\x80\xA4\r\n");

  /* Ill-formed bytes arrive as U+FFFD, one per maximal ill-formed subsequence. */
  CHECK(NativeStringSet(client, "u:bad",
                        "a\xFF\xFE"
                        "b\xE5\x80"));
  CHECK_TEXT(NativeStringGet(client, "u:bad"),
             "a\xEF\xBF\xBD\xEF\xBF\xBD"
             "b\xEF\xBF\xBD");
  CHECK(NativeHashMultiSet(client, "u:h", "\xC3\xA9t\xC3\xA9 \xE2\x9C\x93"));
  const NativeDictionary hash = NativeHashGetAll(client, "u:h");
  CHECK(hash.count == 1 && strcmp(hash.entries[0].key, "\xC3\xA9t\xC3\xA9") == 0 &&
        strcmp(hash.entries[0].value, "\xE2\x9C\x93") == 0);
  NativeFreeDictionary(hash);
}

/* Pipeline controls. Each scenario uses a client of its own and leaves it destroyed.
 * `observer` checks the effects. */
static void TestPipeline(int32_t port, void* observer) {
  void* client = CreateClient(NULL, port);
  CHECK(NativeSetPipelineMode(client, true));
  CHECK(NativeIsPipelineMode(client));
  CHECK(NativeSetBatchSize(client, 3));
  CHECK(!NativeStringSet(client, "p:1", "a")); /* queued: "+QUEUED" is no "+OK" */
  CHECK_TEXT(NativeExecuteCommand(client, "SET", "p:2 b"), "+QUEUED\r\n");
  CHECK(NativeGetQueuedCommandCount(client) == 2);
  CHECK_TEXT(NativeStringGet(observer, "p:1"), ""); /* nothing sent yet */
  CHECK(NativeStringSet(client, "p:3", "c"));       /* fills the batch: all three go out */
  CHECK(NativeGetQueuedCommandCount(client) == 0);
  DestroyClient(client);
  CHECK_TEXT(NativeStringGet(observer, "p:1"), "a");
  CHECK_TEXT(NativeStringGet(observer, "p:2"), "b");
  CHECK_TEXT(NativeStringGet(observer, "p:3"), "c");

  /* Flushing: an empty queue gives "" and sends nothing; a full one gives the replies. */
  client = CreateClient(NULL, port);
  CHECK(NativeSetPipelineMode(client, true));
  CHECK_TEXT(NativeFlushPipeline(client), "");
  CHECK(NativeListRightPush(client, "p:l", "x") == 0);
  CHECK_TEXT(NativeFlushPipeline(client), ":1\r\n");
  CHECK(NativeGetQueuedCommandCount(client) == 0);
  CHECK(NativeIsPipelineMode(client));
  /* Switching off sends what waits and drops the reply. */
  CHECK(NativeListRightPush(client, "p:l", "y") == 0);
  CHECK(NativeSetPipelineMode(client, false));
  CHECK(!NativeIsPipelineMode(client) && NativeGetQueuedCommandCount(client) == 0);
  CHECK(NativeListLength(observer, "p:l") == 2);
  CHECK(NativeSetPipelineMode(client, false)); /* nothing queued: nothing sent */
  CHECK(NativeListLength(client, "p:l") == 2); /* no stray reply was left behind */
  /* The flush works with pipeline mode off too: nothing is queued then, so "". */
  CHECK_TEXT(NativeFlushPipeline(client), "");
  DestroyClient(client);

  /* Batch size: refused at 0 and below (unchanged), capped at 10000. */
  client = CreateClient(NULL, port);
  CHECK(NativeSetBatchSize(client, 7) && NativeGetBatchSize(client) == 7);
  CHECK(!NativeSetBatchSize(client, 0) && NativeGetBatchSize(client) == 7);
  CHECK(!NativeSetBatchSize(client, -5) && NativeGetBatchSize(client) == 7);
  CHECK(NativeSetBatchSize(client, 50000) && NativeGetBatchSize(client) == 10000);
  CHECK(NativeSetBatchSize(client, 1) && NativeGetBatchSize(client) == 1);
  CHECK(NativeSetPipelineMode(client, true));
  CHECK(NativeStringSet(client, "p:one", "1")); /* a batch of one goes out at once */
  DestroyClient(client);

  /* Destroying a client drops what waits in its queue. */
  client = CreateClient(NULL, port);
  CHECK(NativeSetPipelineMode(client, true));
  CHECK(!NativeStringSet(client, "p:dropped", "x"));
  DestroyClient(client);
  CHECK_TEXT(NativeKeys(observer, "p:dropped"), NULL);
}

/* Ten thousand pipelined GETs of a 300-byte value, more than 1 MiB of replies, sent when pipeline
 * mode goes off: every reply is read, so the next commands get their own answers. */
static void TestLargeFlushLeavesNoReplyBehind(int32_t port) {
  char value[301];
  memset(value, 'v', 300);
  value[300] = '\0';
  void* client = CreateClient(NULL, port);
  CHECK(NativeStringSet(client, "big:value", value));
  CHECK(NativeStringSet(client, "big:other", "other"));
  CHECK(NativeSetBatchSize(client, 10000));
  CHECK(NativeSetPipelineMode(client, true));
  for (int i = 0; i < 9999; ++i) NativeFreeString(NativeStringGet(client, "big:value"));
  CHECK(NativeGetQueuedCommandCount(client) == 9999);
  CHECK(NativeSetPipelineMode(client, false));
  CHECK(NativeGetQueuedCommandCount(client) == 0);
  CHECK_TEXT(NativeStringGet(client, "big:other"), "other");
  CHECK(NativeDelete(client, "big:other") == 1);
  CHECK(NativeSetPipelineMode(client, true));
  for (int i = 0; i < 9999; ++i) NativeFreeString(NativeStringGet(client, "big:value"));
  char* replies = NativeFlushPipeline(client);
  CHECK(replies != NULL && strlen(replies) == 9999 * 303);
  NativeFreeString(replies);
  CHECK(NativeSetPipelineMode(client, false));
  CHECK(NativeDelete(client, "big:value") == 1);
  DestroyClient(client);
}

/* Returned blocks belong to the caller, not to the client. */
static void TestResultsOutliveTheirClient(int32_t port) {
  void* client = CreateClient(NULL, port);
  CHECK(NativeStringSet(client, "o:s", "kept"));
  CHECK(NativeListRightPush(client, "o:l", "e") == 1);
  CHECK(NativeHashSet(client, "o:h", "f", "v"));
  char* text = NativeStringGet(client, "o:s");
  const NativeStringList list = NativeListRange(client, "o:l", 0, -1);
  const NativeDictionary hash = NativeHashGetAll(client, "o:h");
  DestroyClient(client);
  CHECK(text != NULL && strcmp(text, "kept") == 0);
  CHECK(list.count == 1 && strcmp(list.items[0], "e") == 0);
  CHECK(hash.count == 1 && strcmp(hash.entries[0].key, "f") == 0 &&
        strcmp(hash.entries[0].value, "v") == 0);
  NativeFreeString(text);
  NativeFreeStringList(list);
  NativeFreeDictionary(hash);
}

static void TestFreeFunctionsTakeEmptyResults(void) {
  NativeFreeString(NULL);
  const NativeStringList noList = {NULL, 0};
  NativeFreeStringList(noList);
  const NativeDictionary noDictionary = {NULL, 0};
  NativeFreeDictionary(noDictionary);
}

static void TestAuthenticate(const char* serverPath, int32_t openPort) {
  void* open = CreateClient(NULL, openPort);
  CHECK(!NativeAuthenticate(open, "pw")); /* no password set: an error reply */
  CHECK(NativeStringSet(open, "a:after", "still works"));
  DestroyClient(open);

  DevServer guarded;
  CHECK(StartDevServer(serverPath, "s3cret word", &guarded));
  void* client = CreateClient(NULL, guarded.port);
  CHECK(!NativeStringSet(client, "a:k", "v")); /* NOAUTH */
  CHECK(!NativeAuthenticate(client, NULL));
  CHECK(!NativeAuthenticate(client, "wrong"));
  CHECK(NativeAuthenticate(client, "s3cret word"));
  CHECK(NativeStringSet(client, "a:k", "v"));

  /* The server goes away: the handle stays, and every call gives its neutral value. */
  StopDevServer(&guarded);
  for (int i = 0; i < 3; ++i) CHECK(!NativeStringSet(client, "a:k", "v"));
  char* gone = NativeStringGet(client, "a:k"); /* NULL once the failure is seen, else "" */
  CHECK(gone == NULL || gone[0] == '\0');
  NativeFreeString(gone);
  CHECK(NativeGetBatchSize(client) == 1000); /* local state is still there */
  DestroyClient(client);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH-OF-tarvish-devserver\n", argv[0]);
    return 2;
  }
  CHECK(strcmp(TARVISH_VERSION, "1.2.0") == 0 && TARVISH_VERSION_MAJOR == 1 &&
        TARVISH_VERSION_MINOR == 2);
  DevServer server;
  if (!StartDevServer(argv[1], NULL, &server)) {
    fprintf(stderr, "could not start %s\n", argv[1]);
    return 2;
  }
  void* client = CreateClient(NULL, server.port);
  CHECK(client != NULL);
  if (client != NULL) {
    TestKeysWithNullPattern(client);
    TestNewClientDefaults(client);
    TestNeutralValues(server.port);
    TestCreateClient(server.port);
    TestStringsAndKeys(client);
    TestLists(client);
    TestHashes(client);
    TestExecuteCommand(client);
    TestUtf8(client);
    TestPipeline(server.port, client);
    TestTimeoutsAndLastError(server.port);
    TestLargeFlushLeavesNoReplyBehind(server.port);
    TestResultsOutliveTheirClient(server.port);
    TestFreeFunctionsTakeEmptyResults();
    TestAuthenticate(argv[1], server.port);
    DestroyClient(client);
  }
  StopDevServer(&server);
  if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
