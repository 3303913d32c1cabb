"""Claims a service name on the test daemon's network as another host would.

Usage: claim-service-name.py <instance name> <service type> <port>

Run inside the daemon's network namespace (nsenter). Sends, from 127.0.0.2 (an
address that is not the daemon's own), a multicast DNS response that holds the
name's SRV record, unique (cache flush) and pointing at another host: a daemon
that has the name registered sees a conflict and gives it up, so that its owner
takes the alternative name.
"""

import socket
import struct
import sys


def encode_name(name):
    encoded = b""
    for label in name.split("."):
        raw = label.encode("utf-8")
        encoded += bytes([len(raw)]) + raw
    return encoded + b"\0"


def main():
    instance, service_type, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    srv = struct.pack("!HHH", 0, 0, port) + encode_name("another-host.local")
    # Type SRV (33), class IN with the cache-flush bit, 120 s.
    record = encode_name(instance + "." + service_type + ".local") + struct.pack("!HHIH", 33, 0x8001, 120, len(srv))
    # A response (0x8400: authoritative answer) with one answer.
    message = struct.pack("!HHHHHH", 0, 0x8400, 0, 1, 0, 0) + record + srv
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sender.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 255)
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    sender.bind(("127.0.0.2", 5353))
    for _ in range(3):
        sender.sendto(message, ("224.0.0.251", 5353))


if __name__ == "__main__":
    main()
