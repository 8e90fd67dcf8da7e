#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tarvish/ConnectionSettings.h>
#include <tarvish/ElementSink.h>
#include <tarvish/Errors.h>
#include <tarvish/Export.h>
#include <tarvish/FieldMap.h>
#include <tarvish/Reply.h>
#include <tarvish/ValueBlock.h>

namespace tarvish {

// One connection to a Tarvish server that speaks RESP.
//
// Requests go out in one of two forms, chosen for each command on its own. A command whose
// inline line (its words with one blank between them, quoted where a word needs it) is at most
// 16,384 bytes and whose arguments hold no CR, LF or NUL goes out as that line, ended by CR LF.
// Any other goes out as a RESP array: "*N", then "$len" and the bytes of each word, each ended
// by CR LF, each word holding exactly what the server would have taken from the inline line.
// So an argument of any length, or holding CR, LF or NUL, is sent as given. In the calls that
// take text (all but the byte-exact ones) ill-formed UTF-8 goes out as U+FFFD in either form. A
// batch may hold commands of both forms; each command is written whole in one of them.
//
// Every exchange writes its command lines and reads until the server's reply to each of them is
// whole (the server answers every line with one RESP reply): one reply for a command sent
// alone, one per line for a flushed batch. The returned response text holds exactly those
// replies, whole and in order, however long, decoded as UTF-8 once they have all arrived
// (ill-formed bytes become U+FFFD). Replies are never turned into errors; what cannot be those
// replies is, and closes the connection, since any later reply would be out of step:
//  - the end of the stream (the server closed the connection) before every reply is whole:
//    ConnectionClosedError, saying whether a reply was cut; what arrived of it is never
//    returned. A command sent after the server closed is not written and raises the same.
//    QUIT alone takes the end of the stream as its answer: it returns what arrived, possibly the
//    empty text, and every later QUIT the empty text without sending anything;
//  - bytes that no command asked for: bytes beyond the replies awaited in the exchange's reads,
//    replies to lines not yet written, or bytes found waiting before the next command is written
//    (one read that does not wait, before every write; the command is then not written);
//  - a reply that cannot be framed: a "$" or "*" count other than -1 or plain ASCII digits, or
//    a bulk body not followed by CR LF.
// These raise ProtocolError (EBADMSG), with the number of surplus bytes and the first of them
// escaped, or the header quoted. Replies larger than the client's limits raise
// ReplyTooLargeError (EMSGSIZE) and close the connection too: one reply may take up to
// GetMaxReplyBytes() bytes on the wire (1 GiB for a new client, room for a 512 MiB value), and
// the replies of one exchange together up to GetMaxExchangeBytes() (4 GiB); a header that claims
// more fails at once, before its bytes are read. The message names the limit and how to raise
// it. Bytes that arrive after the check before a write, while no
// exchange runs, cannot be seen and are found by the next exchange.
//
// Errors: NotConnectedError once the connection is closed or broken; std::invalid_argument for
// bad arguments (an empty command name or one holding CR, LF or NUL, a bad batch size, a port
// outside 0..65535);
// std::system_error (carrying errno, or a resolver code in ResolverCategory()) for failures of
// name resolution, connecting, writing and reading; ConnectionClosedError (ECONNRESET) and
// ProtocolError (EBADMSG) and ReplyTooLargeError (EMSGSIZE) as above; TimeoutError (ETIMEDOUT) when
// a time-out runs out. Every error raised by an exchange leaves the connection closed and broken.
//
// Time-outs are opt-in; without them every operation waits as long as the system does. The
// connect time-out, given at construction, is one budget for resolving the host and trying
// each of its addresses. The command time-out is one deadline per exchange, for the write and
// every read until the last reply, checked after every read and write too, so that it holds
// while bytes keep arriving; when it runs out the connection is closed and broken.
//
// Code of the caller's that a call runs (an ElementSink's calls, a ValueBlock's Resize) must not
// call this client: such a call is refused with MisuseError, sends and queues nothing and
// changes nothing (SetPipelineMode and Dispose, which cannot raise, then do nothing), and the
// call it was part of raises MisuseError once its reply is read, even when the sink or block
// caught the refusal, since its result was made around the refused call. The getters
// (GetBatchSize, IsPipelineMode, GetQueuedCommandCount, GetCommandTimeout, IsConnected,
// IsAuthenticated) and RequestAbandon may be called from there.
//
// A client must not be used by two threads at once.
class TARVISH_CLIENT_API TarvishClient {
 public:
  static constexpr std::size_t kReceiveBufferSize = 1048576;
  static constexpr std::int32_t kDefaultBatchSize = 1000;
  static constexpr std::int32_t kMaxBatchSize = 10000;
  static constexpr std::int64_t kDefaultMaxReplyBytes = std::int64_t{1} << 30;     // 1 GiB
  static constexpr std::int64_t kDefaultMaxExchangeBytes = std::int64_t{4} << 30;  // 4 GiB
  // The most either limit may be set to.
  static constexpr std::int64_t kMostExchangeBytes = std::int64_t{4} << 30;

  // Connects as the settings say and sets the session up. settings.Check() comes first, so
  // settings that cannot be used throw std::invalid_argument before anything is dialled. Then
  // the connection is made: to unixPath when it is set, otherwise to host and port as the
  // constructor below does, within connectTimeout; keepalive is turned on when asked for. Then,
  // each in an exchange of its own and only when asked for, in this order: "AUTH password" or
  // "AUTH user password" when a password is set, "SELECT database" when the database is not
  // 0, "CLIENT SETNAME clientName" when a name is set. Each must be answered "+OK"; any other
  // answer fails the construction, the connection is closed and no client exists:
  // ServerReplyError with the server's text for an error reply (a refused password, a database
  // out of range), UnexpectedReplyError for a reply of another form. The command time-out is
  // set before the first of them, so it bounds them too, and stays set. After a login
  // IsAuthenticated() is true. Every other failure throws as the constructor below does.
  // Passwords appear in no message.
  explicit TarvishClient(const ConnectionSettings& settings);

  // As above, and the connect (not the session's set-up after it) gives up once `abandon` is
  // true: InterruptedError, naming where it connected to, and no client. The flag is looked at
  // before each address is tried and whenever a signal interrupts the connect's wait, so a
  // signal handler may set it (install it without SA_RESTART, as for RequestAbandon; a flag set
  // just before a wait begins takes effect with the next signal). It is only read, and only
  // while the constructor runs.
  TarvishClient(const ConnectionSettings& settings, const std::atomic<bool>& abandon);

  // Connects to host:port. Numeric IPv4/IPv6 hosts are used directly, other names are resolved
  // and each address is tried in turn. Throws on failure; no client exists then. The same as
  // the constructor from settings that hold only host and port.
  TarvishClient(std::string_view host, std::int32_t port);

  // As above, within connectTimeout (zero: no limit, as above); TimeoutError when it runs out
  // before an address accepted, std::invalid_argument for a negative time-out. The name
  // resolution itself cannot be cut short, but its time counts against the budget.
  TarvishClient(std::string_view host, std::int32_t port, std::chrono::milliseconds connectTimeout);

  // Closes the socket without sending anything (call Dispose for an orderly QUIT).
  ~TarvishClient();

  TarvishClient(const TarvishClient&) = delete;
  TarvishClient& operator=(const TarvishClient&) = delete;

  // ---- Client core ----

  // Sends AUTH with the password (bypassing the queue), as data: the server receives exactly
  // the password, even one that looks quoted. True when the reply begins with "+OK"; raises as
  // ExecuteCommand, and the flag is false after a failure.
  bool Authenticate(std::string_view password);
  // As above, and *reply (when not null) receives the server's response text to the AUTH (so a
  // refusal can be shown with the server's reason); it is left empty when the exchange raises.
  bool Authenticate(std::string_view password, std::string* reply);
  // The same for a server with users: sends "AUTH user password", both as data. True when the
  // reply begins with "+OK"; raises as ExecuteCommand, and the flag is false after a failure.
  bool Authenticate(std::string_view user, std::string_view password, std::string* reply = nullptr);

  // Builds one command from `command` and `args` and sends it, or queues it in pipeline mode.
  // The name is split at blanks into words (empty pieces dropped: "config get" is the two words
  // CONFIG GET), each upper-cased; each argument reaches the server as one argument, in the
  // form the class comment names. PING, AUTH and
  // QUIT bypass the queue. Returns the response text (the replies of every line written with
  // it, the oldest first), or "+QUEUED\r\n" when only queued. In pipeline mode the call that
  // fills the batch writes the whole queue and returns the replies of all its lines, its own
  // last (GetQueuedCommandCount() is 0 after it); SplitReplies cuts them apart. Raises as the
  // class comment says when the connection ends, brings bytes no command asked for or times out.
  std::string ExecuteCommand(std::string_view command, std::span<const std::string_view> args = {});
  std::string ExecuteCommand(std::string_view command,
                             std::initializer_list<std::string_view> args);
  std::string ExecuteCommand(std::string_view command, std::span<const std::string> args);

  // As ExecuteCommand, with a time-out of this call's own in place of the command time-out, for
  // this call only (zero: none for this call, even when a command time-out is set). The line is
  // written at once and alone, in pipeline mode too (queued lines stay queued), and the response
  // text is its own reply. Throws std::invalid_argument ("Time-out must not be negative"), with
  // nothing sent, for a negative time-out; otherwise raises as ExecuteCommand does, TimeoutError
  // when this time-out runs out.
  std::string ExecuteCommand(std::string_view command, std::span<const std::string_view> args,
                             std::chrono::milliseconds timeout);
  std::string ExecuteCommand(std::string_view command,
                             std::initializer_list<std::string_view> args,
                             std::chrono::milliseconds timeout);

  // As ExecuteCommand, but each element of `args` is data, as the typed operations send their
  // arguments: it reaches the server as exactly one argument holding exactly its text (blanks,
  // tabs, quotes and apostrophes included; a text that is itself a quoted token keeps its
  // quotes, CR, LF and NUL too). Returns the response text as ExecuteCommand does; throws as it
  // does (std::invalid_argument, nothing sent, for an empty name or one holding CR, LF or NUL).
  std::string ExecuteCommandArgv(std::string_view command, std::span<const std::string_view> args);
  std::string ExecuteCommandArgv(std::string_view command,
                                 std::initializer_list<std::string_view> args);

  // SELECT database: the commands after it work on that database of the server. CLIENT SETNAME
  // name: the server shows the connection under that name (printable ASCII without blanks; the
  // empty name removes it). Both bypass nothing: in pipeline mode they raise MisuseError with
  // nothing sent, since their answer must be read. Each returns when the server answered
  // "+OK"; an error reply raises ServerReplyError with the server's text (a database out of
  // range), another reply UnexpectedReplyError, and the connection stays usable after both.
  // Otherwise they raise as ExecuteCommand does; std::invalid_argument, with nothing sent, for
  // a negative database or a name that is not printable ASCII without blanks.
  void SelectDatabase(std::int32_t database);
  void SetClientName(std::string_view name);

  // Sends every queued line in one write and returns the replies to all of them, the oldest
  // first, one per line (SplitReplies cuts them apart); the empty text, with nothing sent, when
  // the queue is empty, even once the connection is closed or broken. The queue is emptied
  // before the write. Lines sent by an earlier call that filled a batch are not in it: that
  // call returned their replies. With lines waiting on a connection that is closed (Dispose)
  // or broken, NotConnectedError, nothing sent, and the lines stay queued.
  std::string ProcessCommandQueue();

  // ---- Any command, any reply: the reply tree ----
  //
  // Command sends its words exactly as given, each one word of the command (the first is the
  // command's name, never upper-cased; no UTF-8 rule: any byte, CR, LF and NUL included), in
  // whichever request form carries them, and returns the reply as the server sent it, byte for
  // byte, as a tree (see Reply):
  //
  //   client.Command({"SET", "blob", std::string_view("a\r\n\xffb", 5)});
  //   const Reply page = client.Command({"SCAN", "0", "COUNT", "100"});
  //   const std::string_view cursor = page.Elements()[0].Bytes();
  //   for (const Reply& key : page.Elements()[1].Elements()) Use(key.Bytes());
  //
  // An error reply is a Reply of kind Error, never raised. A reply that is no RESP value (an
  // integer outside 64 bits, a line with no known mark) raises ProtocolError and closes the
  // connection; every other failure raises as ExecuteCommand does. No words: std::invalid_argument,
  // nothing sent. PING, AUTH and QUIT bypass the queue as in ExecuteCommand; QUIT answered by
  // the end of the stream alone gives a Nil reply.
  //
  // In pipeline mode Command queues its words and returns the Status reply "QUEUED"; when its
  // line fills the batch it sends the queue and keeps the replies of all its lines, its own
  // included, for ProcessCommandQueueReplies. With pipeline mode off, the replies of lines
  // still queued that go out with its own are kept the same way and its own is returned. A
  // batch that a text call sends (ExecuteCommand filling it, ProcessCommandQueue) gives that
  // call the replies of all its lines as text, Command's lines included; a typed operation
  // filling it reads its own reply only, as ever.
  Reply Command(std::span<const std::string_view> words);
  Reply Command(std::initializer_list<std::string_view> words);

  // As Command, with a time-out of this call's own in place of the command time-out, for this
  // call only (zero: none for this call). The line is written at once and alone, in pipeline
  // mode too (queued lines stay queued), and the reply returned is its own. Throws
  // std::invalid_argument ("Time-out must not be negative"), with nothing sent, for a negative
  // time-out; otherwise raises as Command does, TimeoutError when this time-out runs out.
  Reply Command(std::span<const std::string_view> words, std::chrono::milliseconds timeout);
  Reply Command(std::initializer_list<std::string_view> words, std::chrono::milliseconds timeout);

  // The replies kept by Command, oldest first, then those of every line still queued, which
  // it sends in one write (as ProcessCommandQueue does), as trees: every reply of the batch,
  // byte for byte, which SplitReplies cannot give once a text call has decoded them. Empty,
  // with nothing sent, when nothing is kept or queued. Raises as Command does; the kept
  // replies stay kept when the send fails.
  std::vector<Reply> ProcessCommandQueueReplies();

  // Sets the batch size, capped at kMaxBatchSize. Throws std::invalid_argument
  // ("Batch size must be greater than 0") for size <= 0, leaving the size unchanged.
  void SetBatchSize(std::int32_t size);
  // The batch size (kDefaultBatchSize for a new client). Sends nothing; never throws.
  std::int32_t GetBatchSize() const noexcept;

  // Stores the flag only: nothing is sent and the queue is left as it is.
  void SetPipelineMode(bool enabled) noexcept;
  // Whether pipeline mode is on (off for a new client). Sends nothing; never throws.
  bool IsPipelineMode() const noexcept;
  // The number of lines waiting in the queue. Sends nothing; never throws.
  std::int32_t GetQueuedCommandCount() const noexcept;

  // Sets the most bytes one reply may take on the wire (its framing included), capped at
  // kMostExchangeBytes; a reply over it raises ReplyTooLargeError and closes the connection.
  // Throws std::invalid_argument ("Reply limit must be greater than 0"), leaving it unchanged,
  // for bytes <= 0. Sends nothing.
  void SetMaxReplyBytes(std::int64_t bytes);
  // The limit per reply (kDefaultMaxReplyBytes for a new client). Never throws.
  std::int64_t GetMaxReplyBytes() const noexcept;
  // The same for the replies of one exchange together (a flushed batch), capped at
  // kMostExchangeBytes ("Exchange limit must be greater than 0").
  void SetMaxExchangeBytes(std::int64_t bytes);
  // The limit per exchange (kDefaultMaxExchangeBytes for a new client). Never throws.
  std::int64_t GetMaxExchangeBytes() const noexcept;

  // Sets the command time-out: how long one exchange (its write and the reads of every reply)
  // may take before TimeoutError; zero, the default, means no limit. A command that blocks on
  // the server by design gets its own wait on top: BLPOP, BRPOP, BRPOPLPUSH, BLMOVE, BZPOPMIN
  // and BZPOPMAX (their last argument, in seconds, decimals allowed), BLMPOP and BZMPOP (their
  // first), XREAD and XREADGROUP (the milliseconds after BLOCK), WAIT (its milliseconds); an
  // exchange holding one that waits for ever (0) is not bounded by the client. A raw command's
  // wait is read from its words as given: a wait written as a quoted token is not read, and
  // the command time-out alone bounds that command. Throws
  // std::invalid_argument ("Time-out must not be negative"), leaving it unchanged, for a
  // negative time-out. Sends nothing.
  void SetCommandTimeout(std::chrono::milliseconds timeout);
  // The command time-out (zero: none). Sends nothing; never throws.
  std::chrono::milliseconds GetCommandTimeout() const noexcept;

  // True until Dispose closed the socket or an exchange failed (a failed send or receive, the
  // end of the stream before a reply was whole or before a write, bytes no command asked for,
  // a time-out). A server that closed after its last whole reply is found out by the next
  // exchange, which then fails; IsConnected() itself reads nothing.
  bool IsConnected() const noexcept;

  // Asks the exchange in progress to give up: it closes the connection (which counts as broken
  // from then on) and raises InterruptedError. Async-signal-safe, so a signal handler may call
  // it while another call of this client waits; it only sets a flag. The waits of an exchange
  // notice the flag before they block and when a signal interrupts them, so install the
  // handler without SA_RESTART: a request that comes just before a wait begins then takes
  // effect with the next signal, or when the wait ends. Every exchange starts by clearing the
  // flag, so a request made while no exchange runs has no effect.
  void RequestAbandon() noexcept;

  // Outcome of the last Authenticate call (false for a new client).
  bool IsAuthenticated() const noexcept;

  // Sends QUIT while connected (ignoring any failure; its answer is awaited no longer than the
  // command time-out allows; after the server closed, or when bytes no command asked for wait,
  // nothing is sent), then closes the connection. Queued lines are not sent and stay in the
  // queue (GetQueuedCommandCount() still counts them; ProcessCommandQueue() then raises
  // NotConnectedError). A second call does nothing.
  void Dispose() noexcept;

  // Off (the default): an error reply gives a typed operation its neutral value, as its rule
  // says. On: every typed operation whose own reply is an error reply raises ServerReplyError,
  // carrying the server's text after the '-' (the connection stays usable); Keys still catches
  // it as it catches every error, KeysOrThrow raises it. A call that only queues raises
  // nothing. Sends nothing; the raw commands and Command are not affected.
  void SetErrorRepliesRaise(bool raise) noexcept;
  // Whether error replies raise (off for a new client). Sends nothing; never throws.
  bool GetErrorRepliesRaise() const noexcept;

  // ---- Typed operations ----
  //
  // Each sends one command whose arguments are data and reads the reply to its own line by a
  // fixed rule. In pipeline mode a call that only queues returns what its rule makes of the
  // placeholder reply "+QUEUED\r\n" (false, 0, the empty text, ...), and the call that fills
  // a batch returns the result of its own reply only: the replies of the other lines of that
  // batch are not kept. A program that needs every reply queues raw commands (ExecuteCommand,
  // ExecuteCommandArgv) and reads the texts they and ProcessCommandQueue return, or queues
  // Command's and takes every reply as a tree from ProcessCommandQueueReplies.

  // ---- Absent told from empty: the Try operations ----
  //
  // Each sends what its plain operation sends (TryStringGet: GET key, ...) and returns the
  // value of a '+' reply or a bulk string (the empty text for an empty value), or std::nullopt
  // for a nil reply ($-1 or *-1): the key, field or element is absent. Any other reply is an
  // error: ServerReplyError, carrying the server's text, for an error reply, and
  // UnexpectedReplyError for a reply of another form; the connection stays usable after both.
  // They raise as every operation does when the connection fails. In pipeline mode they send
  // and queue nothing and raise MisuseError, since their reply could not be told from the
  // placeholder.
  std::optional<std::string> TryStringGet(std::string_view key);
  std::optional<std::string> TryHashGet(std::string_view key, std::string_view field);
  std::optional<std::string> TryListIndex(std::string_view key, std::int32_t index);
  std::optional<std::string> TryListLeftPop(std::string_view key);
  std::optional<std::string> TryListRightPop(std::string_view key);

  // ---- Values into blocks of the caller's own ----
  //
  // Each does what the operation of its name without "Into" does, but leaves the value in
  // `into`, resized to exactly its bytes, instead of returning it: a bulk reply's body is
  // received into the block as its bytes arrive, with no copy (a value of any other form, or
  // one with ill-formed bytes replaced, is copied in). For callers that keep values in blocks of
  // their own, as the C interface does. The Try forms return false for an absent value (into is
  // then left as it was) and true for a value. They raise as their plain forms do, and pass on
  // whatever into.Resize raises (any exception, std::bad_alloc or not); when that happens while
  // the reply arrives, the connection is closed and counts as broken, since the rest of the
  // reply would be taken for the next command's. After a failure the block holds no value, only
  // bytes the client wrote into it.
  void StringGetInto(std::string_view key, ValueBlock& into);
  void HashGetInto(std::string_view key, std::string_view field, ValueBlock& into);
  void ListIndexInto(std::string_view key, std::int32_t index, ValueBlock& into);
  void ListLeftPopInto(std::string_view key, ValueBlock& into);
  void ListRightPopInto(std::string_view key, ValueBlock& into);
  bool TryStringGetInto(std::string_view key, ValueBlock& into);
  bool TryHashGetInto(std::string_view key, std::string_view field, ValueBlock& into);
  bool TryListIndexInto(std::string_view key, std::int32_t index, ValueBlock& into);
  bool TryListLeftPopInto(std::string_view key, ValueBlock& into);
  bool TryListRightPopInto(std::string_view key, ValueBlock& into);

  // ---- Strings and keys ----
  //
  // Every typed operation raises as the class comment says (NotConnectedError, TimeoutError,
  // ConnectionClosedError, ProtocolError, std::system_error). An argument holding CR, LF or NUL
  // is sent in the array form, as any other bytes. Its neutral value is what it
  // returns for a reply that matches none of its rule (an error reply included).

  // SET key value. True when the reply begins with "+OK". Neutral: false.
  bool StringSet(std::string_view key, std::string_view value);
  // GET key. The value of a '+' reply or a bulk string; "" for a missing key too (TryStringGet
  // tells them apart). Neutral: "".
  std::string StringGet(std::string_view key);
  // DEL key. The number of keys removed (an integer reply). Neutral: 0.
  std::int32_t Delete(std::string_view key);
  // KEYS pattern. The keys of an array reply, or of a '+' listing cut at each LF after trimming
  // White_Space. The only typed operation that catches errors: any failure, and a reply that
  // matches neither form, gives the empty list. Neutral: the empty list.
  std::vector<std::string> Keys(std::string_view pattern);
  // Keys with its failures raised like every other operation's, for callers that must tell a
  // failure from "no keys" (the C interface's NativeKeys sets its last error from them).
  std::vector<std::string> KeysOrThrow(std::string_view pattern);

  // The elements of an array reply in a response text, as ListRange reads them (a bulk
  // string's body, "" for a nil element, a '+' line less its mark; other elements passed over,
  // nested arrays flattened); the empty list for any other text. Sends nothing; needs no
  // client; throws only std::bad_alloc.
  static std::vector<std::string> ParseArrayResponse(std::string_view response);

  // ---- Hashes ----
  // HSET key field value. True when the reply begins with ":1" (a new field). Neutral: false.
  bool HashSet(std::string_view key, std::string_view field, std::string_view value);
  // HGET key field. The value, as StringGet reads it; "" for a missing field too (TryHashGet
  // tells them apart). Neutral: "".
  std::string HashGet(std::string_view key, std::string_view field);
  // HDEL key field. True when the reply begins with ":1". Neutral: false.
  bool HashDelete(std::string_view key, std::string_view field);
  // HEXISTS key field. True when the reply begins with ":1". Neutral: false.
  bool HashFieldExists(std::string_view key, std::string_view field);
  // HGETALL key. The fields and values of an array reply, paired from the start, in the order
  // in which each field first occurs (a repeated field takes the later value). Neutral: the
  // empty map.
  FieldMap HashGetAll(std::string_view key);
  // HMSET key with the map's fields and values in the map's order. True when the reply begins
  // with "+OK". Neutral: false.
  bool HashMultiSet(std::string_view key, const FieldMap& fields);
  // HMSET key with fields[i] paired with values[i], in the order given; a repeated field goes
  // to the server as given. std::invalid_argument, nothing sent, when the two spans differ in
  // length.
  bool HashMultiSet(std::string_view key, std::span<const std::string_view> fields,
                    std::span<const std::string_view> values);

  // ---- Lists ----
  // LPUSH key and each value, in the order given (RPUSH for ListRightPush). The new length of
  // the list (an integer reply). Neutral: 0.
  std::int32_t ListLeftPush(std::string_view key, std::span<const std::string_view> values);
  std::int32_t ListLeftPush(std::string_view key, std::initializer_list<std::string_view> values);
  std::int32_t ListLeftPush(std::string_view key, std::span<const std::string> values);
  std::int32_t ListRightPush(std::string_view key, std::span<const std::string_view> values);
  std::int32_t ListRightPush(std::string_view key, std::initializer_list<std::string_view> values);
  std::int32_t ListRightPush(std::string_view key, std::span<const std::string> values);
  // LPOP key (RPOP for ListRightPop). The element removed, as StringGet reads a value; "" for
  // an empty list too (TryListLeftPop, TryListRightPop tell them apart). Neutral: "".
  std::string ListLeftPop(std::string_view key);
  std::string ListRightPop(std::string_view key);
  // LLEN key. The length of the list (an integer reply). Neutral: 0.
  std::int32_t ListLength(std::string_view key);
  // LRANGE key start end. The elements from start to end (inclusive; negative counts from the
  // end), read as ParseArrayResponse reads them. Neutral: the empty list.
  std::vector<std::string> ListRange(std::string_view key, std::int32_t start, std::int32_t end);
  // ListRange with its elements given to `sink` instead: the same elements in the same order,
  // Count() before them. Raises as ListRange does (sink is then not called), and passes on
  // whatever sink raises, after which the connection stays usable.
  void ListRangeInto(std::string_view key, std::int32_t start, std::int32_t end, ElementSink& sink);
  // LINDEX key index. The element, as StringGet reads a value; "" when there is none too
  // (TryListIndex tells them apart). Neutral: "".
  std::string ListIndex(std::string_view key, std::int32_t index);
  // LSET key index value. True when the reply begins with "+OK". Neutral: false.
  bool ListSet(std::string_view key, std::int32_t index, std::string_view value);
  // LPOS key element [RANK rank] [MAXLEN maxlen]: RANK is left out when rank is 1, MAXLEN when
  // maxlen is 0 or less. The position of the match (an integer reply). Neutral: -1, which a
  // nil reply (no match) gives too.
  std::int32_t ListPosition(std::string_view key, std::string_view element, std::int32_t rank = 1,
                            std::int32_t maxlen = 0);
  // LTRIM key start end. True when the reply begins with "+OK". Neutral: false.
  bool ListTrim(std::string_view key, std::int32_t start, std::int32_t end);
  // LREM key count value. The number of elements removed (an integer reply). Neutral: 0.
  std::int32_t ListRemove(std::string_view key, std::int32_t count, std::string_view value);

 private:
  // The client's data and internal steps, declared in the library's sources: the one data
  // member, so the layout of this class stays as it is whatever they become.
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvish
