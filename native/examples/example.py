"""Using libtarvish from Python through ctypes: store a greeting and a small hash, read them back.

    LD_LIBRARY_PATH=/where/tarvish/is/installed/lib python3 example.py 127.0.0.1 6379
"""
import ctypes
import sys


class NativeKeyValuePair(ctypes.Structure):
    _fields_ = [("key", ctypes.c_char_p), ("value", ctypes.c_char_p)]


class NativeDictionary(ctypes.Structure):
    _fields_ = [("entries", ctypes.POINTER(NativeKeyValuePair)), ("count", ctypes.c_int32)]


def load(name="libtarvish.so.1"):
    lib = ctypes.CDLL(name)
    lib.CreateClient.restype = ctypes.c_void_p
    lib.CreateClient.argtypes = [ctypes.c_char_p, ctypes.c_int32]
    lib.DestroyClient.restype = None
    lib.DestroyClient.argtypes = [ctypes.c_void_p]
    lib.NativeStringSet.restype = ctypes.c_bool
    lib.NativeStringSet.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
    # A result string is kept as a plain pointer, so that it can be given back to be freed.
    lib.NativeStringGet.restype = ctypes.c_void_p
    lib.NativeStringGet.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.NativeFreeString.restype = None
    lib.NativeFreeString.argtypes = [ctypes.c_void_p]
    lib.NativeHashMultiSet.restype = ctypes.c_bool
    lib.NativeHashMultiSet.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
    lib.NativeHashGetAll.restype = NativeDictionary
    lib.NativeHashGetAll.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.NativeHashMultiSetArgv.restype = ctypes.c_bool
    lib.NativeHashMultiSetArgv.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                           ctypes.POINTER(ctypes.c_char_p),
                                           ctypes.POINTER(ctypes.c_char_p), ctypes.c_int32]
    lib.NativeHashGet.restype = ctypes.c_void_p
    lib.NativeHashGet.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
    lib.NativeTryStringGet.restype = ctypes.c_void_p
    lib.NativeTryStringGet.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    lib.NativeGetLastErrorCode.restype = ctypes.c_int32
    lib.NativeGetLastErrorCode.argtypes = []
    lib.NativeFreeDictionary.restype = None
    lib.NativeFreeDictionary.argtypes = [NativeDictionary]
    return lib


def main(host, port):
    lib = load()
    client = lib.CreateClient(host.encode(), port)
    if not client:
        print(f"cannot connect to {host}:{port}", file=sys.stderr)
        return 1
    try:
        lib.NativeStringSet(client, b"greeting", "Hello, Tarvish".encode())
        pointer = lib.NativeStringGet(client, b"greeting")
        greeting = ctypes.string_at(pointer).decode() if pointer else None
        lib.NativeFreeString(pointer)
        print(f"greeting = {greeting}")

        lib.NativeHashMultiSet(client, b"user:1", b"name Ann city Oslo")
        user = lib.NativeHashGetAll(client, b"user:1")
        for i in range(user.count):
            entry = user.entries[i]
            print(f"user:1 {entry.key.decode()} = {entry.value.decode()}")
        complete = user.count == 2
        lib.NativeFreeDictionary(user)

        # Any value, blanks and quotes included: one array element is one argument.
        fields = (ctypes.c_char_p * 2)(b"subject", b"from")
        values = (ctypes.c_char_p * 2)('Hello "World"'.encode(), b"ann")
        lib.NativeHashMultiSetArgv(client, b"mail:1", fields, values, 2)
        pointer = lib.NativeHashGet(client, b"mail:1", b"subject")
        subject = ctypes.string_at(pointer).decode() if pointer else None
        lib.NativeFreeString(pointer)
        print(f"mail:1 subject = {subject}")

        # Absent told from empty: NULL with the code TARVISH_OK (0) is a nil reply, not a failure.
        pointer = lib.NativeTryStringGet(client, b"no:such:key")
        absent = not pointer and lib.NativeGetLastErrorCode() == 0
        lib.NativeFreeString(pointer)
        print("no:such:key " + ("is absent" if absent else "is there, or the call failed"))
    finally:
        lib.DestroyClient(client)
    return 0 if greeting is not None and complete and subject is not None and absent else 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(f"usage: {sys.argv[0]} HOST PORT", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], int(sys.argv[2])))
