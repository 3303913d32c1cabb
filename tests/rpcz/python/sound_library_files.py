"""Stored files, a collection folder and database look-ups for the sound
library's end-to-end steps.

A stored file is the magic "Zarn" and then frames, each a 32-bit
little-endian length and a message: the FileInfo header (file version 1, one
PayloadInfo per payload), the object, and its ObjectInfo last. The program's
data root is <system root>/data; the library's database is
Internal/Database/quorvane.db below it.
"""

import os
import struct
import subprocess
import uuid as uuid_module

from Storage import ObjectInfo_pb2

TABLE = "SoundDatabase"
# A user collection of the maker's sample-bank kind 2, bank 0x1A.
COLLECTION_UUID = bytes(b"Zarn" + bytes([2, 0, 0, 0, 0, 1, 0x1A, 0]) + b"\xff" * 4)


def _varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def _field(number, wire_type, payload):
    return _varint((number << 3) | wire_type) + payload


def _text(number, text):
    data = text.encode("utf-8")
    return _field(number, 2, _varint(len(data)) + data)


def _payload_info(type_name, version, items):
    return _text(1, type_name) + _field(2, 0, _varint(version)) + _field(3, 0, _varint(items))


def _frame(message_bytes):
    return struct.pack("<I", len(message_bytes)) + message_bytes


def stored_object(type_name, uuid_bytes, name, body=None, version=1, write_protected=False):
    """A stored object of `type_name` named `name`, with its metadata; its
    message is `body` (bytes) of `version`, or an ObjectInfo stands in for
    it. With `write_protected` its metadata marks it protected content (as
    factory sounds are): the library's WriteProtected column."""
    header = _field(1, 0, _varint(1))
    for payload in (_payload_info(type_name, version, 1), _payload_info("ObjectInfo", 0, 1)):
        header += _field(2, 2, _varint(len(payload)) + payload)
    if body is None:
        body = ObjectInfo_pb2.ObjectInfo(name="body").SerializeToString()
    info = ObjectInfo_pb2.ObjectInfo(uuid=uuid_bytes, name=name, write_protected=write_protected).SerializeToString()
    return b"Zarn" + _frame(header) + _frame(body) + _frame(info)


def new_uuid():
    return uuid_module.uuid4().bytes


def data_root(system_root):
    return os.path.join(system_root, "data")


def database_file(system_root):
    return os.path.join(data_root(system_root), "Internal", "Database", "quorvane.db")


def lay_out_collection(system_root):
    """A collection folder for the library to find when it opens."""
    folder = os.path.join(data_root(system_root), "Internal", "Collections", "Sample", "02-001A")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, str(uuid_module.UUID(bytes=COLLECTION_UUID))), "wb") as f:
        f.write(b"\0" * 64)


def write_import_folder(folder, objects):
    """Writes each (file name, type, uuid bytes, name[, body[, version[,
    write protected]]]) as a stored file."""
    os.makedirs(folder, exist_ok=True)
    for file_name, type_name, uuid_bytes, name, *body in objects:
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(stored_object(type_name, uuid_bytes, name, *body))


def sqlite_rows(database, query):
    """The rows the sqlite3 command line prints for `query`, fields split at
    "|"."""
    output = subprocess.run(["sqlite3", "-readonly", database, query], check=True, capture_output=True,
                            text=True, timeout=30).stdout
    return [line.split("|") for line in output.splitlines() if line]
