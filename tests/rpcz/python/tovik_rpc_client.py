"""A small client of the instrument's RPC server, for tests.

Requests go over a DEALER socket to tcp://<host>:<port>, notifications come
from the server's PUB socket on <port> + 1. The generated schema modules
(API.Message.*_pb2, rpcz.proto.rpcz_pb2) must be on the module path.

Frames of a request: empty, event id (8 bytes, little-endian), request
header, payload. A reply carries the same four frames with a response header.
Not thread-safe: one client per thread.
"""

import itertools
import struct
import time

import zmq

from API.Message import ServerMessages_pb2
from rpcz.proto import rpcz_pb2

Header = rpcz_pb2.rpc_response_header


class RpcError(Exception):
    """The server answered APPLICATION_ERROR."""

    def __init__(self, application_error, error):
        super().__init__("application error %d: %s" % (application_error, error))
        self.application_error = application_error
        self.error = error


class RpcProtocolError(Exception):
    """A reply that breaks the wire format."""


class RpcTimeout(TimeoutError):
    """No reply within the call's time-out."""


class RpcClient:
    def __init__(self, port, host="127.0.0.1", context=None, on_timeout=None):
        """`on_timeout`, when given, returns a text that a timed-out call's
        RpcTimeout carries (what the server was doing, say)."""
        self._context = context or zmq.Context.instance()
        self._on_timeout = on_timeout
        self._socket = self._context.socket(zmq.DEALER)
        self._socket.setsockopt(zmq.LINGER, 0)
        self._socket.connect("tcp://%s:%d" % (host, port))
        self._event_ids = itertools.count(1)

    def close(self):
        self._socket.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def call(self, service, method, request, response_type, timeout=10.0):
        """The response message of service.method; raises RpcError for an
        error reply, RpcTimeout after `timeout` seconds."""
        header = rpcz_pb2.rpc_request_header(service=service, method=method)
        reply_header, payload = self.call_raw(header.SerializeToString(), request.SerializeToString(), timeout)
        if reply_header.status == Header.APPLICATION_ERROR:
            raise RpcError(reply_header.application_error, reply_header.error)
        if reply_header.status != Header.OK:
            raise RpcProtocolError("reply status %d" % reply_header.status)
        response = response_type()
        response.ParseFromString(payload)
        return response

    def call_raw(self, header_bytes, payload_bytes, timeout=10.0):
        """Sends the given header and payload frames as they stand; the parsed
        response header and the raw payload of the reply."""
        event_id = next(self._event_ids)
        self._socket.send_multipart([b"", struct.pack("<Q", event_id), header_bytes, payload_bytes])
        deadline = time.monotonic() + timeout
        while True:
            left_ms = int((deadline - time.monotonic()) * 1000)
            if left_ms <= 0 or not self._socket.poll(left_ms, zmq.POLLIN):
                message = "no reply to event %d within %.1f s" % (event_id, timeout)
                if self._on_timeout is not None:
                    message += "\n" + self._on_timeout()
                raise RpcTimeout(message)
            frames = self._socket.recv_multipart()
            if len(frames) != 4 or frames[0] != b"" or len(frames[1]) != 8:
                raise RpcProtocolError("malformed reply: %r" % (frames,))
            (reply_id,) = struct.unpack("<Q", frames[1])
            if reply_id != event_id:
                # Late reply to a call that timed out.
                continue
            reply_header = Header()
            reply_header.ParseFromString(frames[2])
            return reply_header, frames[3]


class NotificationSubscriber:
    """The server's notification stream: one ServerPublishMessage a frame."""

    def __init__(self, port, host="127.0.0.1", context=None):
        self._context = context or zmq.Context.instance()
        self._socket = self._context.socket(zmq.SUB)
        self._socket.setsockopt(zmq.LINGER, 0)
        self._socket.setsockopt(zmq.SUBSCRIBE, b"")
        self._socket.connect("tcp://%s:%d" % (host, port + 1))

    def close(self):
        self._socket.close()

    def receive(self, timeout):
        """The next message, or None when none arrives within `timeout`
        seconds. A frame that does not parse raises DecodeError."""
        if not self._socket.poll(int(timeout * 1000), zmq.POLLIN):
            return None
        message = ServerMessages_pb2.ServerPublishMessage()
        message.ParseFromString(self._socket.recv())
        return message

    def wait_for(self, predicate, timeout):
        """The first message within `timeout` seconds that satisfies
        `predicate`, skipping the others; None when none does."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            message = self.receive(left)
            if message is None:
                return None
            if predicate(message):
                return message


def kind_of(message):
    """The case of a ServerPublishMessage ("server_ping", "checkpoint" ...)."""
    return message.WhichOneof("server_message_type")
