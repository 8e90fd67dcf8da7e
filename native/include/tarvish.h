/*
 * tarvish.h: the C interface of the Tarvish client library (libtarvish.so).
 *
 * This header is the whole contract for a C caller; it is valid C99 and C++.
 *
 * Conventions:
 *
 * (1) A client is reached through an opaque handle (void*) that CreateClient gives out. A
 *     handle is never 0 and never given out twice while the process runs, so 0, a destroyed
 *     handle and a value that was never given out all name no client: a function called with
 *     one returns its neutral value and sends nothing. Never pass a destroyed handle on
 *     purpose all the same; the value means nothing outside this library.
 *
 * (2) Text goes in as NUL-terminated UTF-8 that the caller owns; the library reads it during
 *     the call only. Ill-formed UTF-8 is read as U+FFFD. A null text argument is the empty
 *     text, except the host of CreateClient (null is "127.0.0.1") and the pattern of
 *     NativeKeys (null is "*"). Each text argument reaches the server as exactly one argument,
 *     whatever it holds (the empty text goes out as ""). A command goes out as one inline
 *     line ended by CR LF while that line is at most 16,384 bytes and no argument holds CR or
 *     LF; any other as a RESP array ("*N", then "$len" and the bytes of each word), each word
 *     holding exactly what the server would have taken from the line. So an argument of any
 *     length, or holding CR or LF, is sent as given (a server whose replies are '+' lines may
 *     refuse it with an error reply).
 *
 * (3) Text comes back as a NUL-terminated UTF-8 block allocated with malloc (a "result
 *     string"). It belongs to the caller, who releases it with NativeFreeString. An empty
 *     text is a non-null pointer to a single NUL byte. Lists come back as NativeStringList,
 *     released with NativeFreeStringList; field maps as NativeDictionary, released with
 *     NativeFreeDictionary. The strings inside a list or dictionary are released together
 *     with it, never one by one. Every returned block stays valid after DestroyClient.
 *
 * (4) No error crosses this interface. When the handle names no client, or anything fails
 *     (not connected, a socket error, memory exhausted), a function returns its neutral
 *     value: 0 for a handle, false, 0 for a count, NULL for a result string, {NULL, 0} for a
 *     list or dictionary (NativeListPosition alone uses -1), NULL for a reply tree.
 *     NativeGetLastError tells why the last call on the calling thread returned its neutral
 *     value, or gives NULL when that call did not fail; NativeGetLastErrorCode gives the same
 *     reason as a fixed number.
 *     Error replies of the server are not failures, and yet they are told. NativeExecuteCommand
 *     returns them as text and NativeCommand as a node of kind TARVISH_REPLY_ERROR, with no
 *     last error. A typed function that meets one in its own reply returns what its rule
 *     makes of it (false, 0, -1, {NULL, 0}, NULL, and "" for the functions whose value is a
 *     text) and sets the last error to the server's text after the '-' ("WRONGTYPE ...") with
 *     the code TARVISH_ERROR_SERVER_REPLY; the Try functions return NULL then.
 *
 * (5) The connection carries exactly the replies to the commands sent. When the server closes
 *     it before a reply is whole, or before a command is written, the function that met that
 *     returns its neutral value and the last error says that the server closed the
 *     connection (and that the reply was cut, or the command not sent): part of a cut reply
 *     is never a result. Bytes that no command asked for (a reply too many, bytes waiting
 *     before a command is written), a "$" or "*" count other than -1 or plain digits, or a bulk
 *     body not followed by CR LF are a protocol error, told the same way. Either closes the
 *     connection for good: later calls give their neutral value with the last error "Not
 *     connected to server". QUIT alone (sent through NativeExecuteCommand) takes the close as
 *     its answer: the text that arrived, possibly "".
 *
 * (6) Each function sends one command and waits until its reply has arrived whole, unless
 *     pipeline mode is on: then commands wait in the client's queue (each returning what its
 *     command makes of the placeholder reply "+QUEUED\r\n") until the queue holds the batch
 *     size, and the command that fills it sends them all in one write and reads the reply to
 *     every one of them. NativeExecuteCommand and NativeExecuteCommandArgv then return the
 *     replies of the whole batch, the oldest first (cut them apart with NativeSplitReplies); a
 *     typed function reads only the reply to its own command, the last one, and the replies of
 *     the other commands of that batch are not kept, so a program that needs every reply
 *     queues raw commands, or NativeCommand, whose batches keep every reply as a tree for
 *     NativeFlushPipelineReplies. PING, AUTH and QUIT never wait in the queue.
 *
 * (7) Any thread may call any function, and calls on different handles are independent. A
 *     client is not safe for concurrent use: calls on one handle, DestroyClient included,
 *     must not overlap.
 */
#ifndef TARVISH_H_
#define TARVISH_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define TARVISH_VERSION_MAJOR 1
#define TARVISH_VERSION_MINOR 2
#define TARVISH_VERSION_PATCH 0
#define TARVISH_VERSION "1.2.0"
/* The version as one number, major * 10000 + minor * 100 + patch, as the header gives it when a
 * program is compiled; NativeGetVersionNumber gives the library's own. */
#define TARVISH_VERSION_NUMBER \
  (TARVISH_VERSION_MAJOR * 10000 + TARVISH_VERSION_MINOR * 100 + TARVISH_VERSION_PATCH)

/* Why a call failed, as NativeGetLastErrorCode gives it. The values are fixed and never reused
 * for another reason; later versions may add codes. */
#define TARVISH_OK 0                      /* the last call did not fail */
#define TARVISH_ERROR_NOT_CONNECTED 1     /* the connection was closed or broken earlier */
#define TARVISH_ERROR_CONNECTION_CLOSED 2 /* the server closed or reset the connection */
#define TARVISH_ERROR_TIMEOUT 3           /* a connect or command time-out ran out */
#define TARVISH_ERROR_PROTOCOL 4          /* a reply that cannot be right (lying or bad header) */
#define TARVISH_ERROR_ARGUMENT 5          /* an argument refused: a bad command or array */
#define TARVISH_ERROR_NAME_RESOLUTION 6   /* the host name did not resolve */
#define TARVISH_ERROR_CONNECTION_REFUSED                                                        \
  7                                       /* connection refused, or network or host unreachable \
                                           */
#define TARVISH_ERROR_OUT_OF_MEMORY 8     /* memory exhausted */
#define TARVISH_ERROR_SERVER_REPLY 9      /* an error reply of the server (the Try functions) */
#define TARVISH_ERROR_UNEXPECTED_REPLY 10 /* a reply of an unexpected form (the Try functions) */
#define TARVISH_ERROR_INTERRUPTED 11      /* an exchange given up at the caller's request */
#define TARVISH_ERROR_UNKNOWN_HANDLE 12   /* the handle names no client */
#define TARVISH_ERROR_SYSTEM 13           /* any other system error, or any other failure */
#define TARVISH_ERROR_MISUSE 14           /* a call not allowed in this state (Try in pipeline) */
#define TARVISH_ERROR_REPLY_TOO_LARGE 15  /* a reply, or an exchange's replies, over the limit */
/* 16 is kept for the loss of a subscription's connection. */
#define TARVISH_ERROR_TLS 17              /* TLS failed: certificate, handshake or session */

#if defined(__GNUC__)
#define TARVISH_API __attribute__((visibility("default")))
#else
#define TARVISH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A list of result strings: items is one malloc block of count pointers, each a result string
 * or NULL. An empty list is {NULL, 0}. Release it with NativeFreeStringList. */
typedef struct NativeStringList {
  char** items;
  int32_t count;
} NativeStringList;

/* One field of a dictionary: two result strings of their own. */
typedef struct NativeKeyValuePair {
  char* key;
  char* value;
} NativeKeyValuePair;

/* A field map: entries is one malloc block of count records, in the order in which each field
 * first occurred. An empty map is {NULL, 0}. Release it with NativeFreeDictionary. */
typedef struct NativeDictionary {
  NativeKeyValuePair* entries;
  int32_t count;
} NativeDictionary;

/* A reply of the server as it came, byte for byte, as a tree (NativeCommand,
 * NativeFlushPipelineReplies). kind is one of the TARVISH_REPLY_* values. Lengths and counts are
 * size_t, unlike the int32_t counts of the lists and dictionaries, since a value may pass 2 GiB.
 * The whole tree belongs to the caller, who releases it with NativeFreeReply (the root, once);
 * it may be one block or several, and is freed only whole, never node by node. It stays valid
 * after DestroyClient. */
#define TARVISH_REPLY_STATUS 1    /* a '+' line: bytes is its text after the mark */
#define TARVISH_REPLY_ERROR 2     /* a '-' line: bytes is its text after the mark */
#define TARVISH_REPLY_INTEGER 3   /* a ':' line: integer is its value */
#define TARVISH_REPLY_BULK 4      /* "$n": bytes is its n bytes (any bytes, NUL included) */
#define TARVISH_REPLY_NIL 5       /* "$-1" */
#define TARVISH_REPLY_ARRAY 6     /* "*n": elements are its n replies, of any kind */
#define TARVISH_REPLY_NIL_ARRAY 7 /* "*-1" */

typedef struct NativeReply {
  int32_t kind;
  int64_t integer;                /* TARVISH_REPLY_INTEGER; 0 for every other kind */
  char* bytes;                    /* status, error, bulk: the bytes, then one NUL; else NULL */
  size_t length;                  /* of bytes, without the NUL; 0 where bytes is NULL */
  size_t count;                   /* TARVISH_REPLY_ARRAY: the number of elements; else 0 */
  struct NativeReply** elements;  /* count pointers; NULL when count is 0 */
} NativeReply;

/* ---- Clients ---- */

/* Connects a new client to host:port (host NULL: "127.0.0.1"; a name is resolved, each address
 * tried in turn) and returns its handle. Neutral: 0 when the port is outside 0..65535, the name
 * does not resolve or nobody accepts; nothing stays allocated then. Release the handle with
 * DestroyClient. */
TARVISH_API void* CreateClient(const char* host, int32_t port);

/* As CreateClient, with a connect time-out: connectTimeoutMs milliseconds for resolving the
 * host and trying its addresses, 0 for none (as CreateClient). Neutral: 0 also when the time
 * runs out and for a negative time-out. Release the handle with DestroyClient. */
TARVISH_API void* NativeCreateClientWithTimeout(const char* host, int32_t port,
                                                int32_t connectTimeoutMs);

/* Connects a new client as the URI says and sets its session up, as a configuration file gives
 * the settings, and returns its handle:
 *
 *   tarvish://[user[:password]@]host[:port][/database][?parameters]
 *   unix://[user[:password]@]/path/to/socket[?parameters]
 *
 * ("tarvish://ann:s3cret@db.example.com:6380/2?timeout=5", "unix:///run/tarvish.sock?db=1").
 * Percent-escapes are decoded (%40 for '@'), an IPv6 host goes in brackets, the port is 6379
 * when none is given. Parameters: timeout=SECONDS (connect and command time-out),
 * connect_timeout=SECONDS, name=NAME (the connection's name), keepalive=IDLE[,INTERVAL,COUNT]
 * (TCP keepalive, seconds), db=N (unix URIs; a tarvish URI gives the database as its path).
 * After connecting it sends, each only when asked for and in this order, "AUTH [user]
 * password", "SELECT database" (not for 0) and "CLIENT SETNAME name"; each must be answered
 * "+OK".
 * Neutral: 0 when uri is NULL, malformed or gives an unknown parameter (TARVISH_ERROR_ARGUMENT,
 * the reason saying what is wrong, nothing dialled), when connecting fails (as CreateClient),
 * and when the server refuses a step of the set-up (TARVISH_ERROR_SERVER_REPLY, the reason
 * the server's text); nothing stays allocated then, and no reason shows the password. Release
 * the handle with DestroyClient. */
TARVISH_API void* NativeCreateClientFromUri(const char* uri);

/* Sets the command time-out of the client: how long one exchange (writing the command, or
 * the queued commands, and reading every reply) may take; 0, the default, means no limit.
 * When it runs out, the function that waited returns its neutral value and the connection is
 * closed for good (later calls give their neutral value, with the last error "Not connected
 * to server"); the command may have run on the server, and nothing is retried. It also bounds
 * DestroyClient's wait for the answer to QUIT. False, with the time-out unchanged, for a
 * negative value. Sends nothing. Neutral: false. */
TARVISH_API bool NativeSetCommandTimeout(void* handle, int32_t timeoutMs);

/* Sets the most bytes one reply may take on the wire, its framing included (1073741824, 1 GiB,
 * for a new client: room for a 512 MiB value), capped at 4294967296 (4 GiB). A reply over it
 * (a header that claims more fails at once) makes the function that waited for it return its
 * neutral value with TARVISH_ERROR_REPLY_TOO_LARGE and a message naming the limit, and closes
 * the connection for good. False, with code TARVISH_ERROR_ARGUMENT and the limit unchanged,
 * for bytes <= 0. Sends nothing. Neutral: false. */
TARVISH_API bool NativeSetMaxReplyBytes(void* handle, int64_t bytes);

/* The same for the replies of one exchange together (a flushed batch): 4294967296 (4 GiB) for
 * a new client, capped at 4294967296. Neutral: false. */
TARVISH_API bool NativeSetMaxExchangeBytes(void* handle, int64_t bytes);

/* Why the last call of this interface on the calling thread returned its neutral value: its
 * failure's message (for example one naming "Connection refused", a time-out, "Server closed
 * the connection", a protocol error, "Not connected to server", or an argument refused for
 * CR, LF or NUL, or the text of an error reply that a typed function met), or NULL when that
 * call did not fail (a reply that only matched no reply rule is no failure). Calls on other
 * threads do not
 * change it; this function, NativeGetLastErrorCode, NativeGetVersionNumber and the free
 * functions leave it as it is. Neutral: NULL.
 * Release the result with NativeFreeString. */
TARVISH_API char* NativeGetLastError(void);

/* The code of why the last call of this interface on the calling thread failed (one of the
 * TARVISH_ERROR_* values above), or TARVISH_OK when that call did not fail: the number that
 * goes with NativeGetLastError's message. This function, NativeGetLastError,
 * NativeGetVersionNumber and the free functions leave it as it is. Neutral: none (it cannot
 * fail). */
TARVISH_API int32_t NativeGetLastErrorCode(void);

/* The version of the library that is loaded, major * 10000 + minor * 100 + patch (10200 for
 * 1.2.0); compare with TARVISH_VERSION_NUMBER, the header's. Leaves the last error as it is.
 * Neutral: none (it cannot fail). */
TARVISH_API int32_t NativeGetVersionNumber(void);

/* Sends QUIT while connected (commands still queued are never sent; its answer is awaited no
 * longer than the command time-out allows; nothing is sent once the server has closed the
 * connection or bytes no command asked for wait), closes the connection and releases the
 * handle. 0
 * and handles that name no client do nothing. */
TARVISH_API void DestroyClient(void* handle);

/* Sends AUTH password (bypassing the queue), the password as data like every text argument
 * (one that looks quoted keeps its quotes). True when the reply begins with "+OK".
 * Neutral: false. */
TARVISH_API bool NativeAuthenticate(void* handle, const char* password);

/* Sends command with the words of arguments. The command is split into words at blanks as the
 * arguments are, each word upper-cased ("config get" sends CONFIG GET). The arguments text is
 * split at every blank
 * (U+0020 only) and empty pieces are dropped, so no word holds a blank, and tabs and quotes are
 * ordinary characters; a word that is one well-formed double-quoted token is unquoted by the
 * server, unless an escape in it would become a CR or LF there. Returns the raw text of the
 * whole reply (of every reply, the oldest first, when queued commands went out with it), or
 * "+QUEUED\r\n" when the command was only queued. A close of the connection before the reply is
 * whole is a failure (convention 5), except for QUIT, which returns what arrived of its answer,
 * possibly "". An empty command, or one holding CR or LF, is refused and nothing is sent.
 * Neutral: NULL.
 * Release the result with NativeFreeString. */
TARVISH_API char* NativeExecuteCommand(void* handle, const char* command, const char* arguments);

/* Sends command (upper-cased) with count arguments, each element of args exactly one argument
 * holding exactly its text, encoded as data as the typed functions send theirs: blanks, tabs,
 * quotes and apostrophes are ordinary characters, and a quoted token keeps its quotes. A NULL
 * element is the empty text; args NULL with count 0 is no arguments. Returns what
 * NativeExecuteCommand returns. Refused, with nothing sent, for a NULL args with a count above
 * 0, a negative count, and a command holding CR or LF (an element holding them is sent in
 * the array form). Neutral: NULL.
 * Release the result with NativeFreeString. */
TARVISH_API char* NativeExecuteCommandArgv(void* handle, const char* command,
                                           const char* const* args, int32_t count);

/* Sends a command given as its argc words, exactly as given (argv[0] is the command's name,
 * never upper-cased; no UTF-8 rule: any byte goes, CR, LF and NUL included), in whichever
 * request form carries them, and returns the reply as a tree, byte for byte. argvlen gives
 * each word's length; argvlen NULL: each word runs to its NUL. An error reply is a node of kind
 * TARVISH_REPLY_ERROR, not a failure. Refused (TARVISH_ERROR_ARGUMENT), with nothing sent, for
 * argc below 1, a NULL argv and a NULL word. A reply that is no RESP value (an integer outside
 * 64 bits, a line with no known mark) is a protocol error (convention 5). PING, AUTH and QUIT
 * never wait in the queue; QUIT answered by the close alone gives a TARVISH_REPLY_NIL node. In
 * pipeline mode the command is queued and the result is a status "QUEUED"; when it fills the
 * batch, the batch is sent and the replies of all its commands, its own included, are kept for
 * NativeFlushPipelineReplies. Neutral: NULL. Release the result with NativeFreeReply.
 *
 *   const char* argv[] = {"HSET", "user:1", "photo", jpeg};
 *   const size_t argvlen[] = {4, 6, 5, jpegLength};
 *   NativeReply* reply = NativeCommand(handle, 4, argv, argvlen);
 *   if (reply != NULL && reply->kind == TARVISH_REPLY_INTEGER) {
 *     printf("%lld new fields\n", (long long)reply->integer);
 *   }
 *   NativeFreeReply(reply);
 */
TARVISH_API NativeReply* NativeCommand(void* handle, int32_t argc, const char* const* argv,
                                       const size_t* argvlen);

/* As NativeCommand, with a time-out of this call's own, in milliseconds, in place of the
 * command time-out, for this call only: 0 is no time-out for this call. The command is written
 * at once and alone, in pipeline mode too (queued commands stay queued), and the reply is its
 * own. Refused (TARVISH_ERROR_ARGUMENT), with nothing sent, for a negative timeoutMs and as
 * NativeCommand refuses; TARVISH_ERROR_TIMEOUT when the time-out runs out (the connection is
 * closed then). Neutral: NULL. Release the result with NativeFreeReply.
 *
 *   const char* argv[] = {"BLPOP", "jobs", "30"};
 *   NativeReply* job = NativeCommandWithTimeout(handle, 3, argv, NULL, 2000);  // at most 2 s
 */
TARVISH_API NativeReply* NativeCommandWithTimeout(void* handle, int32_t argc,
                                                  const char* const* argv, const size_t* argvlen,
                                                  int32_t timeoutMs);

/* An array of every reply of the batch, in order: first those that NativeCommand kept, then
 * those of the commands still queued, which it sends in one write (as NativeFlushPipeline
 * does), each a tree as NativeCommand returns one. The byte-exact way to take every reply of a
 * batch. With nothing kept or queued: an array of 0 elements, and nothing sent. The kept
 * replies stay kept when the send fails. Neutral: NULL. Release the result with
 * NativeFreeReply. */
TARVISH_API NativeReply* NativeFlushPipelineReplies(void* handle);

/* Releases a reply tree, whole: pass the root exactly as received, once. NULL does nothing. */
TARVISH_API void NativeFreeReply(NativeReply* reply);

/* Releases a result string. NULL does nothing. */
TARVISH_API void NativeFreeString(char* text);

/* Releases a list and its strings; pass it exactly as received, once. {NULL, 0} does nothing. */
TARVISH_API void NativeFreeStringList(NativeStringList list);

/* Releases a dictionary and its strings; pass it exactly as received, once. {NULL, 0} does
 * nothing. */
TARVISH_API void NativeFreeDictionary(NativeDictionary dictionary);

/* ---- Strings and keys ---- */

/* SET key value. True when the reply begins with "+OK". Neutral: false. */
TARVISH_API bool NativeStringSet(void* handle, const char* key, const char* value);

/* GET key. The value, or "" when the key holds none. Neutral: NULL.
 * Release the result with NativeFreeString. */
TARVISH_API char* NativeStringGet(void* handle, const char* key);

/* DEL key. The number of keys removed. Neutral: 0. */
TARVISH_API int32_t NativeDelete(void* handle, const char* key);

/* KEYS pattern (NULL: "*"). The keys joined by single line feeds, none after the last; NULL
 * when no key matches (NativeGetLastError then gives NULL). Neutral: NULL, with the reason in
 * NativeGetLastError. Release the result with NativeFreeString. */
TARVISH_API char* NativeKeys(void* handle, const char* pattern);

/* ---- Absent told from empty: the Try functions ----
 *
 * Each sends what its plain function sends (NativeTryStringGet: GET key, ...). For a value (a
 * '+' reply or a bulk string) it returns a result string, "" for an empty value; for a nil reply
 * ($-1, *-1: the key, field or element is absent) it returns NULL with NativeGetLastError()
 * NULL and NativeGetLastErrorCode() TARVISH_OK. For these functions an error reply of the server
 * is a failure: NULL with the server's text as the last error ("ERR ...") and the code
 * TARVISH_ERROR_SERVER_REPLY; a reply of any other form gives NULL with
 * TARVISH_ERROR_UNEXPECTED_REPLY, and every other failure NULL with its reason. In pipeline mode
 * they send and queue nothing and fail with TARVISH_ERROR_MISUSE. Neutral: NULL.
 * Release the result with NativeFreeString. */

/* GET key: the value, or NULL when the key holds none. */
TARVISH_API char* NativeTryStringGet(void* handle, const char* key);

/* HGET key field: the value, or NULL when the field holds none. */
TARVISH_API char* NativeTryHashGet(void* handle, const char* key, const char* field);

/* LINDEX key index: the element, or NULL when there is none. */
TARVISH_API char* NativeTryListIndex(void* handle, const char* key, int32_t index);

/* LPOP key: the element removed, or NULL when the list is empty. */
TARVISH_API char* NativeTryListLeftPop(void* handle, const char* key);

/* RPOP key: the element removed, or NULL when the list is empty. */
TARVISH_API char* NativeTryListRightPop(void* handle, const char* key);

/* ---- Lists ---- */

/* LPUSH key value: exactly one value (NULL is the empty value). The new length of the list.
 * Neutral: 0. */
TARVISH_API int32_t NativeListLeftPush(void* handle, const char* key, const char* value);

/* RPUSH key value: exactly one value (NULL is the empty value). The new length of the list.
 * Neutral: 0. */
TARVISH_API int32_t NativeListRightPush(void* handle, const char* key, const char* value);

/* LPUSH key with count elements, in the order given, each one argument holding exactly its
 * text (a NULL element is the empty text). The new length of the list. Refused, with nothing
 * sent, for a count of 0 or less and for a NULL elements with a count above 0. Neutral: 0. */
TARVISH_API int32_t NativeListLeftPushArgv(void* handle, const char* key,
                                           const char* const* elements, int32_t count);

/* RPUSH key with count elements, as NativeListLeftPushArgv. The new length of the list.
 * Neutral: 0. */
TARVISH_API int32_t NativeListRightPushArgv(void* handle, const char* key,
                                            const char* const* elements, int32_t count);

/* LPOP key. The element removed, or "" when the list is empty. Neutral: NULL.
 * Release the result with NativeFreeString. */
TARVISH_API char* NativeListLeftPop(void* handle, const char* key);

/* RPOP key. The element removed, or "" when the list is empty. Neutral: NULL.
 * Release the result with NativeFreeString. */
TARVISH_API char* NativeListRightPop(void* handle, const char* key);

/* LLEN key. The length of the list. Neutral: 0. */
TARVISH_API int32_t NativeListLength(void* handle, const char* key);

/* LRANGE key start end. The elements from start to end (inclusive; negative counts from the
 * end); {NULL, 0} when there are none. Neutral: {NULL, 0}.
 * Release the result with NativeFreeStringList. */
TARVISH_API NativeStringList NativeListRange(void* handle, const char* key, int32_t start,
                                             int32_t end);

/* LINDEX key index. The element, or "" when there is none. Neutral: NULL.
 * Release the result with NativeFreeString. */
TARVISH_API char* NativeListIndex(void* handle, const char* key, int32_t index);

/* LSET key index value. True when the reply begins with "+OK". Neutral: false. */
TARVISH_API bool NativeListSet(void* handle, const char* key, int32_t index, const char* value);

/* LPOS key element [RANK rank] [MAXLEN maxlen]: RANK is left out when rank is 1, MAXLEN when
 * maxlen is 0 or less. The position of the match, or -1 when there is none. Neutral: -1. */
TARVISH_API int32_t NativeListPosition(void* handle, const char* key, const char* element,
                                       int32_t rank, int32_t maxlen);

/* LTRIM key start end. True when the reply begins with "+OK". Neutral: false. */
TARVISH_API bool NativeListTrim(void* handle, const char* key, int32_t start, int32_t end);

/* LREM key count value. The number of elements removed. Neutral: 0. */
TARVISH_API int32_t NativeListRemove(void* handle, const char* key, int32_t count,
                                     const char* value);

/* ---- Hashes ---- */

/* HSET key field value. True when the reply begins with ":1". Neutral: false. */
TARVISH_API bool NativeHashSet(void* handle, const char* key, const char* field, const char* value);

/* HGET key field. The value, or "" when the field holds none. Neutral: NULL.
 * Release the result with NativeFreeString. */
TARVISH_API char* NativeHashGet(void* handle, const char* key, const char* field);

/* HDEL key field. True when the reply begins with ":1". Neutral: false. */
TARVISH_API bool NativeHashDelete(void* handle, const char* key, const char* field);

/* HEXISTS key field. True when the reply begins with ":1". Neutral: false. */
TARVISH_API bool NativeHashFieldExists(void* handle, const char* key, const char* field);

/* HMSET key with the fields of pairs: a text of words split as in NativeExecuteCommand, taken
 * two at a time as field then value; a field given twice keeps its first place and takes the
 * later value. An odd number of words returns false and sends nothing. True when the reply
 * begins with "+OK". Neutral: false. */
TARVISH_API bool NativeHashMultiSet(void* handle, const char* key, const char* pairs);

/* HMSET key with fields[i] set to values[i] for i below count, each text exactly one argument
 * (blanks, quotes and all; a NULL element is the empty text); a field given twice goes to the
 * server twice, as given. True when the reply begins with "+OK". Refused, with nothing sent,
 * for a count of 0 or less and for a NULL fields or values with a count above 0.
 * Neutral: false. */
TARVISH_API bool NativeHashMultiSetArgv(void* handle, const char* key, const char* const* fields,
                                        const char* const* values, int32_t count);

/* HGETALL key. The fields and values in the order in which each field first occurs in the
 * reply; {NULL, 0} when there are none. Neutral: {NULL, 0}.
 * Release the result with NativeFreeDictionary. */
TARVISH_API NativeDictionary NativeHashGetAll(void* handle, const char* key);

/* ---- Pipeline ---- */

/* Switches pipeline mode. Switching it off also sends the queued commands in one write and
 * drops their reply (call NativeFlushPipeline first to see it). True, or false when that send
 * failed (the mode is off then and the queue empty). Neutral: false. */
TARVISH_API bool NativeSetPipelineMode(void* handle, bool enabled);

/* Sets the number of queued commands at which pipeline mode sends the queue (above 10000:
 * 10000). False, with the size unchanged, for a size of 0 or less. Sends nothing.
 * Neutral: false. */
TARVISH_API bool NativeSetBatchSize(void* handle, int32_t size);

/* Sends every queued command in one write, in pipeline mode or not, and returns the raw text
 * of the replies to all of them, in order; "" with nothing sent when the queue is empty.
 * Neutral: NULL.
 * Release the result with NativeFreeString. */
TARVISH_API char* NativeFlushPipeline(void* handle);

/* The replies of a response text (what NativeFlushPipeline, NativeExecuteCommand and
 * NativeExecuteCommandArgv return), one result string each, whole with its CR LF and in order,
 * framed as the client frames replies on the wire (a bulk string by its length, an array with
 * its elements, nested arrays included); a trailing reply that the text cuts short is the last
 * element. NULL and "" give {NULL, 0}, which is no failure. A split is never guessed: when the
 * text no longer holds the bytes a "$n" header counts (they are not followed by CR LF although
 * the text goes on, or they hold U+FFFD, as after a value's ill-formed bytes were replaced when
 * the text was decoded), {NULL, 0} with TARVISH_ERROR_ARGUMENT and a reason that says so.
 * The text was decoded as UTF-8: to take every reply of a batch byte for byte, queue commands
 * with NativeCommand and flush them with NativeFlushPipelineReplies instead. Sends nothing;
 * needs no handle. Neutral: {NULL, 0}. Release the result with NativeFreeStringList. */
TARVISH_API NativeStringList NativeSplitReplies(const char* text);

/* The number of commands waiting in the queue. Sends nothing. Neutral: 0. */
TARVISH_API int32_t NativeGetQueuedCommandCount(void* handle);

/* Whether pipeline mode is on (off for a new client). Sends nothing. Neutral: false. */
TARVISH_API bool NativeIsPipelineMode(void* handle);

/* The batch size (1000 for a new client). Sends nothing. Neutral: 0. */
TARVISH_API int32_t NativeGetBatchSize(void* handle);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TARVISH_H_ */
