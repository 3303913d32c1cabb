"""The emulated front panel of a running TovikSynth, as the end-to-end tests
drive and read it: its control socket (one script step a line, one answer a
line) and the 1:1 screen pictures that its `save` step writes.
"""

import socket
import struct
import time
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def read_screen_png(path):
    """The picture's pixels as rows (one `bytes` a row) of 1 for lit and 0
    for dark: an 8-bit, non-interlaced PNG (grey, grey and alpha, RGB or
    RGBA), as the emulated display writes it at scale 1 (0 dark, 255 lit). A
    pixel is lit when its first channel is 128 or more, as the C++ reader of
    the goldens has it."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != PNG_SIGNATURE:
        raise ValueError("%s is not a PNG" % path)
    at, idat, header = 8, b"", None
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError("%s has no header" % path)
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace != 0:
        raise ValueError("%s: unsupported PNG form (depth %d, colour %d)" % (path, depth, colour))
    stride = width * channels
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + predictor) & 0xFF
        rows.append(bytes(1 if line[x * channels] >= 0x80 else 0 for x in range(width)))
        previous = line
    return rows


def differing_pixels(actual, expected, outside=()):
    """How many pixels of two pictures (rows as read_screen_png gives them)
    differ, leaving out those inside the rectangles `outside` ((x, y,
    width, height) each). Pictures of different sizes differ everywhere."""
    if len(actual) != len(expected) or any(len(a) != len(e) for a, e in zip(actual, expected)):
        return max(sum(len(row) for row in actual), sum(len(row) for row in expected))

    def left_out(x, y):
        return any(rx <= x < rx + rw and ry <= y < ry + rh for rx, ry, rw, rh in outside)

    return sum(1 for y, (row_a, row_e) in enumerate(zip(actual, expected))
               for x, (a, e) in enumerate(zip(row_a, row_e)) if a != e and not left_out(x, y))


class PanelSocket:
    """The front panel's control socket: one step a line, one answer a line
    ("ok" with what the step reads, or what went wrong)."""

    def __init__(self, path, timeout=30.0):
        # The program makes the socket once its panel runs.
        deadline = time.monotonic() + timeout
        while True:
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                connection.connect(path)
                break
            except OSError:
                connection.close()
                if time.monotonic() > deadline:
                    raise TimeoutError("no panel socket at " + path)
                time.sleep(0.02)
        connection.settimeout(timeout)
        self._socket = connection
        self._file = connection.makefile("rw", encoding="utf-8", newline="\n")

    def close(self):
        self._file.close()
        self._socket.close()

    def answer(self, line):
        """The step's answer as it comes ("" when the program has gone)."""
        self._file.write(line + "\n")
        self._file.flush()
        return self._file.readline().rstrip("\n")

    def step(self, line):
        """The step, which must answer "ok"; what follows the "ok"."""
        answer = self.answer(line)
        if not answer.startswith("ok"):
            raise AssertionError("panel step %r: %s" % (line, answer))
        return answer[3:]

    def steps(self, lines):
        for line in lines:
            self.step(line)

    def run(self, script):
        """Every line of `script` as a step, then "sync" (the panel has
        handled them all)."""
        self.steps(line.strip() for line in script.strip().splitlines())
        self.step("sync")

    def failures(self, script):
        """Every line of `script`; the answers that are not "ok", each with
        its line."""
        failures = []
        for line in script.strip().splitlines():
            answer = self.answer(line.strip())
            if not answer.startswith("ok"):
                failures.append("%s: %s" % (line.strip(), answer))
        return failures

