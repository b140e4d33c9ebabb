#!/usr/bin/env python3
"""Reference codec of the IPC frames on the serial line, standard library only.

Written from the frame table alone (it shares nothing with the product's C++ codec), so the
tests can check one against the other.

Frame (little-endian):
  0   type: 0x12 short, 0x13 long (bit 0 = long)
  1   source node      2  destination node      3  channel
  4   short: 7 inline payload bytes; long: zeros
  11  short: payload length 0..7; long: zero
  12  long only: u32 payload length
  16  long only: payload

Command line (hex on stdin, hex on stdout), used by the C++ tests:
  encode   each line "type src dst chan payloadhex" -> one line of frame hex
  decode   each line is one chunk in hex -> one line per frame "type src dst chan payloadhex"
"""

import struct
import sys
from collections import namedtuple

SHORT = 0x12
LONG = 0x13
HEADER = 12
MAX_INLINE = 7
MAX_PAYLOAD = 64 * 1024  # a larger announced length is a corrupt stream

Frame = namedtuple("Frame", "type src dst chan payload")


def encode(frame_type, src, dst, chan, payload=b""):
    payload = bytes(payload)
    if frame_type & 1:
        head = struct.pack("<4B8x", frame_type, src, dst, chan)
        return head + struct.pack("<I", len(payload)) + payload
    if len(payload) > MAX_INLINE:
        raise ValueError("a short frame holds at most 7 bytes")
    inline = payload + bytes(MAX_INLINE - len(payload))
    return struct.pack("<4B", frame_type, src, dst, chan) + inline + bytes([len(payload)])


def encode_frame(frame):
    return encode(frame.type, frame.src, frame.dst, frame.chan, frame.payload)


def message(src, dst, chan, payload):
    """The frame the product makes of a payload: short up to 7 bytes, else long."""
    payload = bytes(payload)
    return encode(LONG if len(payload) > MAX_INLINE else SHORT, src, dst, chan, payload)


class Parser:
    """Rebuilds frames from chunks of any size.

    Within one chunk, a frame must follow a frame directly: after a complete frame, a next byte
    other than 0x12/0x13 drops the rest of the chunk. A header whose type without bit 0 is 0x14
    or more drops the rest of its chunk. A short frame with a length byte above 7 is dropped. A
    long frame announcing more than MAX_PAYLOAD drops itself and the rest of its chunk. A long
    frame announcing 0 is an empty message.
    """

    def __init__(self, max_payload=MAX_PAYLOAD):
        self.max_payload = max_payload
        self.reset()

    def reset(self):
        self.buf = b""          # header or length bytes gathered so far
        self.head = None        # header of the long frame in progress
        self.length = None      # its announced length, once read
        self.payload = bytearray()
        self.dropped = 0        # frames dropped as malformed

    def feed(self, chunk):
        frames = []
        pos = 0
        first = True
        chunk = bytes(chunk)
        while pos < len(chunk):
            at_frame_start = self.head is None and not self.buf
            if at_frame_start and not first and chunk[pos] not in (SHORT, LONG):
                break
            first = False
            if self.head is None:
                take = min(HEADER - len(self.buf), len(chunk) - pos)
                self.buf += chunk[pos:pos + take]
                pos += take
                if len(self.buf) < HEADER:
                    break
                head, self.buf = self.buf, b""
                if (head[0] & 0xFE) >= 0x14:
                    break
                if not head[0] & 1:
                    if head[11] <= MAX_INLINE:
                        frames.append(Frame(head[0], head[1], head[2], head[3], head[4:4 + head[11]]))
                    else:
                        self.dropped += 1
                    continue
                self.head = head
                self.length = None
                continue
            if self.length is None:
                take = min(4 - len(self.buf), len(chunk) - pos)
                self.buf += chunk[pos:pos + take]
                pos += take
                if len(self.buf) < 4:
                    break
                (length,), self.buf = struct.unpack("<I", self.buf), b""
                if length > self.max_payload:
                    self.head = None
                    self.dropped += 1
                    break
                self.length = length
                self.payload = bytearray()
            take = min(self.length - len(self.payload), len(chunk) - pos)
            self.payload += chunk[pos:pos + take]
            pos += take
            if len(self.payload) == self.length:
                h = self.head
                frames.append(Frame(h[0], h[1], h[2], h[3], bytes(self.payload)))
                self.head = None
                self.length = None
        return frames


def _main(argv):
    if len(argv) != 2 or argv[1] not in ("encode", "decode"):
        sys.stderr.write("usage: ipc_frames.py encode|decode < lines\n")
        return 2
    if argv[1] == "encode":
        for line in sys.stdin:
            parts = line.split()
            if len(parts) < 4:
                continue
            t, s, d, c = (int(p, 16) for p in parts[:4])
            payload = bytes.fromhex(parts[4]) if len(parts) > 4 else b""
            print(encode(t, s, d, c, payload).hex())
    else:
        parser = Parser()
        for line in sys.stdin:
            for f in parser.feed(bytes.fromhex(line.strip())):
                print("%02x %02x %02x %02x %s" % (f.type, f.src, f.dst, f.chan, f.payload.hex()))
    return 0


if __name__ == "__main__":
    sys.exit(_main(sys.argv))
