#!/usr/bin/env python3
"""A simulated MIRRA-VEX9 on a pseudo-terminal, standard library only.

It opens a pseudo-terminal, puts it in raw mode, prints "PTY <slave path>" and then speaks the
device's side of the serial link as node 0xE0: it rebuilds the frames that arrive (with its own
codec, ipc_frames.py) and hands each one to the handler of its channel. Without a handler for a
channel, a frame is echoed back with source and destination swapped. Later features add
handlers per channel (device commands, remote file system) through `Device.handlers`, and control
words through `Device.extra_commands`. Channel 5 (device commands and events) is sim_commands.py,
whose control words are listed there.

Control lines on stdin (each answered with "OK <word>" on stdout once done):
  echo on|off        echo frames of channels without a handler (default on)
  silent on|off      answer nothing at all (default off)
  report on|off      print "RX type src dst chan length crc32" for each frame received
  chunks odd|N|off   split what the device sends: sizes 1, 3, 5, ... 511 in turn, or N bytes
                     (N at least 1); off (the default) sends each answer in one piece
  slow MS            pause MS milliseconds between the chunks of an answer
  pace BAUD|off      send no faster than a serial line of BAUD bits a second, 10 bits a byte
                     (921600 is the device's own rate); meanwhile nothing that arrives is read
  frame T S D C HEX  send one frame (values in hex)
  send HEX           send raw bytes
  burst COUNT SIZE SEED   send COUNT long frames of SIZE bytes on channel 6 (payload byte j of
                     frame i is (SEED + 7*i + j) & 0xFF)
  malformed KIND     send a bad frame: oversize (long, length 0x7FFFFFFF), wrap (0xFFFFFFF9),
                     shortlen (short with length byte 9), badtype (type 0x20)
  unplug             close the pseudo-terminal's master side (the product sees a hang-up)
  quit               end (after its "OK quit"), as the end of the input does
Command-line switches set the same modes at start: --silent, --no-echo, --report,
--chunks odd|N|off, --slow MS, --pace BAUD. --rfs-root DIR serves the remote file system on channel 6
from DIR (sim_rfs.py, which adds the control word "rfs"). --export-fail begin|render answers the
export dialogue's begin steps (184 with 1000 or 1001), or its render steps with nothing rendered,
with 0xFFFF: -1 read as the signed result the device means. --answer-reload answers the reload that
every connection asks for (command 179) with the refresh event at once, as the device does once it
has reloaded ("answerwith 179 3300"); without it the program shows "Working..." after each connect
until "event refresh" is typed. --pad-records answers the device's reload of a project and each
pad refresh from the project's PADCONF.BIN in the --rfs-root folder ("padrecords on").
"""

import argparse
import os
import select
import struct
import sys
import time
import tty
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ipc_frames  # noqa: E402
import sim_rfs  # noqa: E402
import sim_commands  # noqa: E402

DEVICE_NODE = 0xE0
APP_NODE = 0x60


class Device:
    def __init__(self, args):
        self.echo = not args.no_echo
        self.silent = args.silent
        self.report = args.report
        self.chunks = args.chunks
        self.slow_ms = args.slow
        self.pace = Pace(args.pace)
        self.parser = ipc_frames.Parser()
        self.odd_next = 1
        # channel -> function(device, frame); later features register theirs here
        self.handlers = {}
        # control word -> function(device, words) returning False for a bad line
        self.extra_commands = {}
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        # channel 5: the device commands and events
        self.commands = sim_commands.install(self)

    # -- sending ---------------------------------------------------------------------------
    def _chunk_sizes(self, total):
        sent = 0
        while sent < total:
            if self.chunks == "odd":
                size = self.odd_next
                self.odd_next = self.odd_next + 2 if self.odd_next < 511 else 1
            else:
                size = int(self.chunks) if self.chunks else total
            size = max(1, min(size, total - sent))
            yield sent, size
            sent += size

    def write_bytes(self, data):
        if self.master is None:
            return
        for start, size in self._chunk_sizes(len(data)):
            piece = data[start:start + size]
            while piece:
                n = os.write(self.master, piece[:self.pace.piece()])
                self.pace.sent(n)
                piece = piece[n:]
            if self.slow_ms:
                time.sleep(self.slow_ms / 1000.0)

    def send_frame(self, frame_type, src, dst, chan, payload):
        if not self.silent:
            self.write_bytes(ipc_frames.encode(frame_type, src, dst, chan, payload))

    def reply_to_app(self, payload, chan):
        """Sends a payload from the device to the application on a channel."""
        self.send_frame(ipc_frames.LONG if len(payload) > ipc_frames.MAX_INLINE else ipc_frames.SHORT,
                        DEVICE_NODE, APP_NODE, chan, payload)

    @staticmethod
    def say(text):
        say(text)

    def reply(self, frame, payload, chan=None):
        """Answers a frame from the application as the device."""
        self.send_frame(ipc_frames.LONG if len(payload) > ipc_frames.MAX_INLINE else ipc_frames.SHORT,
                        DEVICE_NODE, frame.src, frame.chan if chan is None else chan, payload)

    def unplug(self):
        """Closes the pseudo-terminal's master side: the product sees a hang-up."""
        if self.master is not None:
            os.close(self.master)
            self.master = None

    # -- receiving -------------------------------------------------------------------------
    def on_frame(self, frame):
        if self.report:
            say("RX %02x %02x %02x %02x %d %08x" % (frame.type, frame.src, frame.dst, frame.chan,
                                                     len(frame.payload), zlib.crc32(frame.payload)))
        if self.silent:
            return
        handler = self.handlers.get(frame.chan)
        if handler is not None:
            handler(self, frame)
        elif self.echo:
            self.send_frame(frame.type, frame.dst, frame.src, frame.chan, frame.payload)

    def on_bytes(self, data):
        for frame in self.parser.feed(data):
            self.on_frame(frame)

    # -- control ---------------------------------------------------------------------------
    def command(self, line):
        words = line.split()
        if not words:
            return True
        word = words[0]
        if word in ("echo", "silent", "report"):
            setattr(self, word, words[1] == "on")
        elif word == "chunks":
            if not valid_chunks(words[1]):
                say("ERR " + word)
                return True
            self.chunks = "" if words[1] == "off" else words[1]
        elif word == "slow":
            self.slow_ms = int(words[1])
        elif word == "pace":
            self.pace = Pace(0 if words[1] == "off" else int(words[1]))
        elif word == "frame":
            t, s, d, c = (int(w, 16) for w in words[1:5])
            self.send_frame(t, s, d, c, bytes.fromhex(words[5]) if len(words) > 5 else b"")
        elif word == "send":
            self.write_bytes(bytes.fromhex(words[1]))
        elif word == "burst":
            count, size, seed = int(words[1]), int(words[2]), int(words[3])
            for i in range(count):
                payload = bytes((seed + 7 * i + j) & 0xFF for j in range(size))
                self.send_frame(ipc_frames.LONG, DEVICE_NODE, APP_NODE, 6, payload)
        elif word == "malformed":
            self.write_bytes(malformed(words[1]))
        elif word == "unplug":
            self.unplug()
        elif word == "quit":
            say("OK " + word)
            return False
        elif word in self.extra_commands:
            if not self.extra_commands[word](self, words):
                say("ERR " + word)
                return True
        else:
            say("ERR " + word)
            return True
        say("OK " + word)
        return True


class Pace:
    """Holds what the device writes to the rate of its serial line: after each piece, waits until
    the line would have carried it (10 bits a byte). Rate 0: no pacing."""

    PIECE = 512

    def __init__(self, baud):
        self.bytes_per_second = baud / 10.0 if baud > 0 else 0.0
        self.free_at = 0.0  # when the line has carried everything written so far

    def piece(self):
        return self.PIECE if self.bytes_per_second else 1 << 30

    def sent(self, count):
        if not self.bytes_per_second:
            return
        now = time.monotonic()
        self.free_at = max(self.free_at, now) + count / self.bytes_per_second
        if self.free_at > now:
            time.sleep(self.free_at - now)


def valid_chunks(text):
    """A piece size of "chunks": odd, off, or a whole number of at least 1 byte."""
    return text in ("odd", "off") or (text.isdigit() and int(text) >= 1)


def malformed(kind):
    head = struct.pack("<4B8x", ipc_frames.LONG, DEVICE_NODE, APP_NODE, 6)
    if kind == "oversize":
        return head + struct.pack("<I", 0x7FFFFFFF) + bytes(64)
    if kind == "wrap":
        return head + struct.pack("<I", 0xFFFFFFF9) + bytes(64)
    if kind == "shortlen":
        return struct.pack("<4B", ipc_frames.SHORT, DEVICE_NODE, APP_NODE, 5) + bytes(7) + bytes([9])
    if kind == "badtype":
        return bytes([0x20]) + bytes(15)
    raise ValueError(kind)


def fail_export_steps(device, which):
    """The device fails every begin step, or every render step without writing any audio."""
    settings = device.extra_commands["set"]
    if which == "begin":
        settings(device, ["set", "exportimm", "65535"])
    else:
        settings(device, ["set", "exportstep", "65535"])
        settings(device, ["set", "exportframes", "0"])


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--silent", action="store_true")
    ap.add_argument("--no-echo", action="store_true")
    ap.add_argument("--report", action="store_true")
    ap.add_argument("--chunks", default="")
    ap.add_argument("--slow", type=int, default=0)
    ap.add_argument("--pace", type=int, default=0)
    sim_rfs.add_arguments(ap)
    ap.add_argument("--export-fail", choices=("begin", "render"))
    ap.add_argument("--answer-reload", action="store_true",
                    help="answer each connection's reload request (179) with the refresh event")
    ap.add_argument("--pad-records", action="store_true",
                    help="answer pad refreshes with the pad records of the project's PADCONF.BIN")
    args = ap.parse_args()
    if args.chunks and not valid_chunks(args.chunks):
        ap.error("--chunks takes odd, off or a size of at least 1 byte")
    if args.chunks == "off":
        args.chunks = ""
    device = Device(args)
    if args.answer_reload:
        device.commands.answers[179] = [bytes([51, 0])]
    device.commands.pad_records = args.pad_records
    sim_rfs.install(device, args)
    if args.export_fail:
        fail_export_steps(device, args.export_fail)
    say("PTY " + device.path)

    stdin = sys.stdin.fileno()
    pending = b""
    running = True
    while running:
        watch = [stdin] + ([device.master] if device.master is not None else [])
        readable, _, _ = select.select(watch, [], [])
        if device.master is not None and device.master in readable:
            try:
                data = os.read(device.master, 65536)
            except OSError:
                data = b""  # the product closed its side; wait for it to open again
            if data:
                device.on_bytes(data)
        if stdin in readable:
            data = os.read(stdin, 4096)
            if not data:
                break
            pending += data
            while b"\n" in pending and running:
                line, pending = pending.split(b"\n", 1)
                running = device.command(line.decode())
    return 0


if __name__ == "__main__":
    sys.exit(main())
