"""libtarvish.so driven from Python through ctypes, as another language would use it: every
function declared with its argument and result types, structures returned and passed by value,
bool results, and every result string given back to NativeFreeString.

    python3 ctypes_test.py LIBRARY DEVSERVER HEADER
"""
import ctypes
import re
import signal
import subprocess
import sys
import unittest

c_void_p, c_char_p, c_bool, c_int32 = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_bool, ctypes.c_int32


class NativeStringList(ctypes.Structure):
    _fields_ = [("items", ctypes.POINTER(c_void_p)), ("count", c_int32)]


class NativeKeyValuePair(ctypes.Structure):
    _fields_ = [("key", c_void_p), ("value", c_void_p)]


class NativeDictionary(ctypes.Structure):
    _fields_ = [("entries", ctypes.POINTER(NativeKeyValuePair)), ("count", c_int32)]


class NativeReply(ctypes.Structure):
    pass


NativeReply._fields_ = [("kind", c_int32), ("integer", ctypes.c_int64), ("bytes", c_void_p),
                        ("length", ctypes.c_size_t), ("count", ctypes.c_size_t),
                        ("elements", ctypes.POINTER(ctypes.POINTER(NativeReply)))]


# The C types of tarvish.h as ctypes types. A result string is a c_void_p, so that the very
# pointer can be given back to NativeFreeString (whose char* argument is one too).
TEXT = c_void_p
RESULT_TYPES = {"void": None, "void*": c_void_p, "bool": c_bool, "int32_t": c_int32, "char*": TEXT,
                "NativeStringList": NativeStringList, "NativeDictionary": NativeDictionary,
                "NativeReply*": ctypes.POINTER(NativeReply)}
ARGUMENT_TYPES = {"void*": c_void_p, "const char*": c_char_p, "char*": TEXT, "bool": c_bool,
                  "const char* const*": ctypes.POINTER(c_char_p),
                  "int32_t": c_int32, "int64_t": ctypes.c_int64,
                  "NativeStringList": NativeStringList,
                  "NativeDictionary": NativeDictionary,
                  "const size_t*": ctypes.POINTER(ctypes.c_size_t),
                  "NativeReply*": ctypes.POINTER(NativeReply)}


def signatures(header_path):
    """name: (result type, argument types) of every function that the header declares, so that
    the test declares what the header declares; a C type without a ctypes type here fails."""
    with open(header_path, encoding="utf-8") as header:
        text = re.sub(r"/\*.*?\*/", "", header.read(), flags=re.S)
    declared = {}
    for result, name, arguments in re.findall(r"^TARVISH_API\s+(.+?)\s*\b(\w+)\(([^)]*)\);",
                                              text, flags=re.M):
        argument_types = [] if arguments.strip() == "void" else [
            re.sub(r"\s+", " ", re.match(r"(.*?)\s*\w+$", argument.strip()).group(1))
            for argument in arguments.split(",")]
        declared[name] = (RESULT_TYPES[result.replace(" ", "")],
                          [ARGUMENT_TYPES[argument_type] for argument_type in argument_types])
    if not declared:
        raise ValueError(header_path + " declares no TARVISH_API function")
    return declared


LIBRARY_PATH, DEVSERVER_PATH, HEADER_PATH = (sys.argv[1:4] + [None, None, None])[:3]
lib = None
server = None
port = 0


def load(path):
    library = ctypes.CDLL(path)
    for name, (restype, argtypes) in signatures(HEADER_PATH).items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
    return library


def die_with_parent():
    """Run in the server's process before it starts: it is stopped should this test die first."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def setUpModule():
    global lib, server, port
    lib = load(LIBRARY_PATH)
    server = subprocess.Popen([DEVSERVER_PATH, "--port", "0"], stdout=subprocess.PIPE,
                              preexec_fn=die_with_parent)
    port = int(server.stdout.readline())


def tearDownModule():
    server.terminate()
    server.wait()
    server.stdout.close()


def take_text(pointer):
    """The bytes of a result string (None for NULL), which is freed."""
    if pointer is None:
        return None
    try:
        return ctypes.string_at(pointer)
    finally:
        lib.NativeFreeString(pointer)


def take_list(result):
    items = None if not result.items else [ctypes.string_at(result.items[i]) for i in range(result.count)]
    lib.NativeFreeStringList(result)
    return items


def take_dictionary(result):
    entries = None
    if result.entries:
        entries = [(ctypes.string_at(result.entries[i].key), ctypes.string_at(result.entries[i].value))
                   for i in range(result.count)]
    lib.NativeFreeDictionary(result)
    return entries


class ClientTest(unittest.TestCase):
    def setUp(self):
        self.client = lib.CreateClient(None, port)
        self.assertIsNotNone(self.client)

    def tearDown(self):
        lib.DestroyClient(self.client)


class NeutralValues(unittest.TestCase):
    def test_no_client_gives_the_neutral_value_of_each_kind(self):
        destroyed = lib.CreateClient(b"127.0.0.1", port)
        lib.DestroyClient(destroyed)
        for handle in (None, destroyed, 0x5EED5EED):
            with self.subTest(handle=handle):
                self.assertIs(lib.NativeStringSet(handle, b"k", b"v"), False)
                self.assertIsNone(lib.NativeStringGet(handle, b"k"))
                self.assertEqual(lib.NativeDelete(handle, b"k"), 0)
                self.assertEqual(lib.NativeListPosition(handle, b"k", b"e", 1, 0), -1)
                empty = lib.NativeListRange(handle, b"k", 0, -1)
                self.assertEqual((bool(empty.items), empty.count), (False, 0))
                self.assertIsNone(take_dictionary(lib.NativeHashGetAll(handle, b"k")))
                self.assertIs(lib.NativeSetPipelineMode(handle, True), False)
                self.assertEqual(lib.NativeGetBatchSize(handle), 0)
                lib.DestroyClient(handle)

    def test_create_client_refuses_a_port_out_of_range(self):
        self.assertIsNone(lib.CreateClient(None, 65536))
        self.assertIsNone(lib.CreateClient(None, -1))
        self.assertEqual(take_text(lib.NativeGetLastError()), b"Port must be between 0 and 65535")


class TimeoutsAndLastError(unittest.TestCase):
    def test_time_outs_are_set_and_the_last_error_says_why_a_call_failed(self):
        client = lib.NativeCreateClientWithTimeout(b"127.0.0.1", port, 5000)
        self.assertIsNotNone(client)
        self.assertIsNone(take_text(lib.NativeGetLastError()))
        self.assertIs(lib.NativeSetCommandTimeout(client, 5000), True)
        self.assertIs(lib.NativeStringSet(client, b"timeout:k", b'"json"'), True)
        self.assertEqual(take_text(lib.NativeStringGet(client, b"timeout:k")), b'"json"')
        self.assertIs(lib.NativeSetCommandTimeout(client, -1), False)
        self.assertEqual(take_text(lib.NativeGetLastError()), b"Time-out must not be negative")
        self.assertIsNone(take_text(lib.NativeExecuteCommand(client, b"ge\nt", b"timeout:k")))
        self.assertEqual(take_text(lib.NativeGetLastError()),
                         b"Command must not contain CR, LF or NUL characters")
        lib.DestroyClient(client)
        self.assertIsNone(take_text(lib.NativeGetLastError()))
        self.assertIs(lib.NativeSetCommandTimeout(client, 100), False)
        self.assertEqual(take_text(lib.NativeGetLastError()), b"No client has this handle")


class StringsAndText(ClientTest):
    def test_utf8_text_goes_in_and_comes_back_unchanged(self):
        key, value = "py:ключ".encode(), "значение ✓ 😀".encode()
        self.assertIs(lib.NativeStringSet(self.client, key, value), True)
        self.assertEqual(take_text(lib.NativeStringGet(self.client, key)), value)

    def test_ill_formed_bytes_arrive_as_replacement_characters(self):
        self.assertTrue(lib.NativeStringSet(self.client, b"py:bad", b"a\xff\xc3"))
        self.assertEqual(take_text(lib.NativeStringGet(self.client, b"py:bad")), "a\ufffd\ufffd".encode())

    def test_missing_value_is_a_non_null_empty_string(self):
        pointer = lib.NativeStringGet(self.client, b"py:missing")
        self.assertIsNotNone(pointer)
        self.assertEqual(take_text(pointer), b"")

    def test_keys_are_joined_by_line_feeds(self):
        lib.NativeStringSet(self.client, b"pyk:a", b"1")
        lib.NativeStringSet(self.client, b"pyk:b", b"2")
        self.assertEqual(sorted(take_text(lib.NativeKeys(self.client, b"pyk:*")).split(b"\n")),
                         [b"pyk:a", b"pyk:b"])
        self.assertIsNone(lib.NativeKeys(self.client, b"pyk:none*"))
        everything = take_text(lib.NativeKeys(self.client, None))  # None is the pattern "*"
        self.assertEqual(everything, take_text(lib.NativeKeys(self.client, b"*")))
        self.assertEqual(lib.NativeDelete(self.client, b"pyk:a"), 1)

    def test_execute_command_splits_at_blanks_only(self):
        self.assertEqual(take_text(lib.NativeExecuteCommand(self.client, b"echo", b"  a\tb  ")), b"+a\tb\r\n")
        self.assertIsNone(lib.NativeExecuteCommand(self.client, b"", None))


class ListsAndHashes(ClientTest):
    def test_list_range_is_a_structure_returned_by_value(self):
        for value in (b"a", b"", "ü".encode()):
            lib.NativeListRightPush(self.client, b"py:list", value)
        self.assertEqual(take_list(lib.NativeListRange(self.client, b"py:list", 0, -1)), [b"a", b"", "ü".encode()])
        self.assertEqual(take_list(lib.NativeListRange(self.client, b"py:list", -1, -1)), ["ü".encode()])
        self.assertIsNone(take_list(lib.NativeListRange(self.client, b"py:nolist", 0, -1)))
        self.assertEqual(lib.NativeListPosition(self.client, b"py:list", b"", 1, 0), 1)
        self.assertEqual(lib.NativeListRemove(self.client, b"py:list", 0, b""), 1)
        self.assertIs(lib.NativeListTrim(self.client, b"py:list", 0, 0), True)
        self.assertEqual(take_text(lib.NativeListRightPop(self.client, b"py:list")), b"a")

    def test_hash_fields_come_back_in_first_occurrence_order(self):
        self.assertIs(lib.NativeHashMultiSet(self.client, b"py:hash", b"z 1 a 2 z 3"), True)
        self.assertIs(lib.NativeHashMultiSet(self.client, b"py:hash", b"odd word count"), False)
        self.assertEqual(take_dictionary(lib.NativeHashGetAll(self.client, b"py:hash")), [(b"z", b"3"), (b"a", b"2")])
        self.assertIs(lib.NativeHashFieldExists(self.client, b"py:hash", b"a"), True)
        self.assertIs(lib.NativeHashDelete(self.client, b"py:hash", b"a"), True)
        self.assertEqual(take_text(lib.NativeHashGet(self.client, b"py:hash", b"a")), b"")


def tree(reply):
    """A reply tree as Python values: bytes, ints, None for the nils, lists for arrays."""
    if reply.kind in (1, 2, 4):
        return ctypes.string_at(reply.bytes, reply.length)
    if reply.kind == 3:
        return reply.integer
    if reply.kind == 6:
        return [tree(reply.elements[i].contents) for i in range(reply.count)]
    return None


class ReplyTree(ClientTest):
    def command(self, *words):
        argv = (c_char_p * len(words))(*words)
        lengths = (ctypes.c_size_t * len(words))(*[len(word) for word in words])
        reply = lib.NativeCommand(self.client, len(words), argv, lengths)
        self.assertTrue(reply)
        try:
            return tree(reply.contents)
        finally:
            lib.NativeFreeReply(reply)

    def test_a_reply_comes_back_as_a_tree_of_structures(self):
        self.assertEqual(self.command(b"DEL", b"tree"), 0)
        self.assertEqual(self.command(b"RPUSH", b"tree", b"a", b"bc"), 2)
        self.assertEqual(self.command(b"LRANGE", b"tree", b"0", b"-1"), [b"a", b"bc"])
        self.assertEqual(self.command(b"GET", b"nothing"), None)


class Pipeline(ClientTest):
    def test_commands_wait_for_the_batch_and_go_out_together(self):
        self.assertIs(lib.NativeIsPipelineMode(self.client), False)
        self.assertIs(lib.NativeSetPipelineMode(self.client, True), True)
        self.assertIs(lib.NativeSetBatchSize(self.client, 0), False)
        self.assertIs(lib.NativeSetBatchSize(self.client, 50000), True)
        self.assertEqual(lib.NativeGetBatchSize(self.client), 10000)
        self.assertEqual(take_text(lib.NativeExecuteCommand(self.client, b"SET", b"pyp:a 1")), b"+QUEUED\r\n")
        self.assertEqual(lib.NativeListRightPush(self.client, b"pyp:l", b"x"), 0)
        self.assertEqual(lib.NativeGetQueuedCommandCount(self.client), 2)
        self.assertEqual(take_text(lib.NativeFlushPipeline(self.client)), b"+OK\r\n:1\r\n")
        self.assertEqual(take_text(lib.NativeFlushPipeline(self.client)), b"")
        self.assertEqual(lib.NativeListRightPush(self.client, b"pyp:l", b"y"), 0)
        self.assertIs(lib.NativeSetPipelineMode(self.client, False), True)
        self.assertEqual(lib.NativeGetQueuedCommandCount(self.client), 0)
        self.assertEqual(lib.NativeListLength(self.client, b"pyp:l"), 2)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
