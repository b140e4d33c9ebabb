#!/usr/bin/env python3
"""The simulated device's remote file system, standard library only.

Serves the remote-file-system frames of channel 6 from a folder that stands for the device's
storage. Written from the frame tables alone: it shares nothing with the product's C++ code, so the
tests can check one against the other.

Frames (SysEx, numbers in five 7-bit groups, most significant first):
  request  F0 maker model 03 code arg[5] length[5] payload... F7   (length byte 0: bit 6 last
           chunk, bit 5 large read; a request without payload carries one 00 byte)
  status   F0 maker model 7A result[5] second[5] F7
  data     F0 maker model 02 00000[5] length[5] bytes... F7          (length byte 0 bit 6: last)
  busy     F0 maker model 7C 00 F7

Installed into sim_device.py with --rfs-root DIR. Control lines (word "rfs"):
  rfs busy N           send N busy frames before every answer
  rfs slow MS          wait MS milliseconds before every answer
  rfs mute on|off      answer no request at all
  rfs stopafter N|off  serve and answer N more write blocks, then stop answering: from the next
                       write block on (that block included) no request is served or answered,
                       as a device that stopped in the middle of a transfer; off serves again
  rfs unplugafter CODE N|off  serve the N-th request of code CODE from now on (23 rename, 10 remove,
                       6 write block, ...) and then, before its answer, unplug the device (the
                       pseudo-terminal closes, as "unplug" does): a cut right after that step
  rfs unanswered [FILE]  prints (or writes to FILE) "RFSUNANSWERED n": the request frames that
                       arrived since the device stopped (stopafter), none of them served
  rfs shortread N      a read answers at most N bytes (0: no limit)
  rfs accept N         a write block accepts at most N bytes (-1: no limit)
  rfs free KB          answer free-space requests with KB (-1: the folder's volume)
  rfs malformed KIND   the next answer is a bad frame: shortstatus (a 6-byte status), bigchunk
                       (a chunk longer than its frame), overread (more bytes than asked),
                       oversize (a frame longer than a ring slot, then the right answer)
  rfs devwrite INDEX SIZE SEED CHUNK   the device writes SIZE bytes into application file INDEX
                       in frames of CHUNK bytes; byte j is (SEED + 31*j + j//256) & 0xFF
  rfs devseek INDEX OFFSET WHENCE      the device seeks in application file INDEX
  rfs replies [FILE]   prints (or writes to FILE) "RFSREPLIES busy=N status=r:s,r:s,..." for the
                       answers the application sent to device requests since the last call
  rfs devfile INDEX FRAMES CHANNELS SEED   the device writes a WAV file (48000 Hz, 16 bits) of FRAMES
                       frames into application file INDEX, as the pattern export's render does
  rfs served [FILE]    the same with "RFSSERVED code:count,..." for the requests served since the
                       last call, by request code (those that stopafter left unanswered were not
                       served: "rfs unanswered" counts them)
  rfs stats [FILE]     the same with "RFSSTATS requests=N bytes_in=N bytes_out=N line_in=N line_out=N"
                       (bytes_*: the SysEx frames; line_*: the IPC frames on the line, headers
                       included; both since the start)
  rfs holdafter N|off  serve and answer N more write blocks, then hold every request that arrives
                       (that block included), unserved and unanswered, as a device that takes its
                       time; off (or "rfs release") serves and answers the held ones in order
  rfs release          the same as "rfs holdafter off"
  rfs held [FILE]      the same with "RFSHELD n": the requests held now
  rfs writefail N|off  serve N more write blocks, then answer every write block with -1 without
                       writing it (a device that refuses the data while it answers everything)
  rfs journal on|off   while on, each open, close, remove and rename served goes into the command
                       log (sim_commands.py "cmdlog") in order with the device commands, as
                       "RFS open PATH FLAGS HANDLE", "RFS close HANDLE RESULT", "RFS remove PATH
                       RESULT", "RFS rename OLD NEW RESULT" (paths below the storage folder)
  rfs openfiles [FILE] the same with "RFSOPEN n PATH,...": the files the device holds open now
                       ("RFSOPEN 0" when none)
  rfs refuseopen PATH|off  answer every open of PATH (below the storage folder, as the journal
                       names it) with -1, as a storage that cannot open a file it lists; its status,
                       listing, removal and renaming are served as usual. Several add up; off
                       opens every file again
"""

import os
import stat as statmod
import struct
import sys
import time

MAKER_ID = 0x7D
MODEL_ID = 0x49
REQUEST, STATUS, DATA, BUSY = 0x03, 0x7A, 0x02, 0x7C
PREFIX = "/MIRRAREMOTE//"
CHUNK = 20480
CHANNEL = 6

OPEN, CLOSE, READ, WRITE, SEEK = 0, 3, 4, 6, 7
MKDIR, REMOVE, RMDIR, FIND_FIRST, FIND_CLOSE, FIND_NEXT = 9, 10, 11, 12, 13, 14
STAT_PATH, STAT_HANDLE, RENAME, FREE_SPACE, FOLDER_SIZE = 18, 19, 23, 24, 25


def enc7(value):
    value &= 0xFFFFFFFF
    return bytes([(value >> 28) & 0x7F, (value >> 21) & 0x7F, (value >> 14) & 0x7F, (value >> 7) & 0x7F,
                  value & 0x7F])


def dec7(groups):
    value = 0
    for g in groups:
        value = ((value << 7) | g) & 0xFFFFFFFF
    return value


def signed(value):
    return value - (1 << 32) if value & 0x80000000 else value


def head(kind):
    return bytes([0xF0, MAKER_ID, MODEL_ID, kind])


def status_frame(result, second=0):
    return head(STATUS) + enc7(result) + enc7(second) + b"\xF7"


def busy_frame():
    return head(BUSY) + b"\x00\xF7"


def data_frame(chunk, last):
    length = enc7(len(chunk))
    if last:
        length = bytes([length[0] | 0x40]) + length[1:]
    return head(DATA) + enc7(0) + length + bytes(chunk) + b"\xF7"


def request_frame(code, argument, length, payload=b"", last=False):
    groups = enc7(length)
    if last:
        groups = bytes([groups[0] | 0x40]) + groups[1:]
    body = bytes(payload) if payload else b"\x00"
    return head(REQUEST) + bytes([code]) + enc7(argument) + groups + body + b"\xF7"


class RemoteFileSystem:
    def __init__(self, device, root):
        self.device = device
        self.root = os.path.realpath(root)
        self.handles = {}
        self.next_handle = 0
        self.finds = {}
        self.next_find = 1
        self.pending_write = {}
        self.busy = 0
        self.slow_ms = 0
        self.mute = False
        self.stop_after = None  # write blocks still served before the device stops; None: never
        self.stopped = False
        self.unanswered = 0
        self.short_read = 0
        self.accept = -1
        self.free_kb = -1
        self.malformed = None
        self.replies_busy = 0
        self.replies_status = []
        self.requests = 0
        self.bytes_in = 0
        self.bytes_out = 0
        self.line_in = 0   # bytes of the IPC frames on the line, headers included
        self.line_out = 0
        # (statuses still awaited, function): run once the application answered that many of
        # the device's own requests
        self.after_answers = []
        self.served = {}  # request code -> count, for "rfs served"
        self.unplug_code = None  # unplug after serving the unplug_left-th request of this code
        self.unplug_left = 0
        self.hold_after = None  # write blocks still served before the device holds; None: never
        self.holding = False
        self.held = []  # requests held, in order: (code, argument, length, last, payload)
        self.fail_after = None  # write blocks still written before every write fails; None: never
        self.journal = False
        self.paths = {}  # handle -> path below the storage folder, for "rfs openfiles"
        self.refused_opens = set()  # paths below the storage folder whose opens answer -1

    # -- the link -----------------------------------------------------------------------------
    def send(self, frame):
        self.bytes_out += len(frame)
        self.line_out += 16 + len(frame) if len(frame) > 7 else 12
        self.device.send_frame(0x13 if len(frame) > 7 else 0x12, 0xE0, 0x60, CHANNEL, frame)

    def answer(self, frames):
        if self.mute:
            return
        if self.slow_ms:
            time.sleep(self.slow_ms / 1000.0)
        for _ in range(self.busy):
            self.send(busy_frame())
        if self.malformed:
            kind, self.malformed = self.malformed, None
            if kind == "shortstatus":
                self.send(head(STATUS) + b"\x00\xF7")
                return
            if kind == "bigchunk":
                self.send(head(DATA) + enc7(0) + enc7(30000) + bytes(100) + b"\xF7")
                return
            if kind == "oversize":
                self.send(head(STATUS) + bytes(23000) + b"\xF7")
        for f in frames:
            self.send(f)

    def on_frame(self, device, frame):
        data = bytes(frame.payload)
        self.bytes_in += len(data)
        self.line_in += 16 + len(data) if frame.type & 1 else 12
        if len(data) < 4 or data[0] != 0xF0 or data[1] != MAKER_ID or data[2] != MODEL_ID:
            return
        kind = data[3]
        if kind == BUSY:
            self.replies_busy += 1
            return
        if kind == STATUS and len(data) == 15:
            self.replies_status.append((signed(dec7(data[4:9])), signed(dec7(data[9:14]))))
            self.answered_one()
            return
        if kind != REQUEST or len(data) < 16:
            return
        self.requests += 1
        code = data[4]
        argument = dec7(data[5:10])
        length = dec7(data[10:15])
        last = bool(data[10] & 0x40)
        payload = data[15:-1]
        if not self.stopped and code == WRITE and last and self.stop_after is not None:
            if self.stop_after == 0:
                self.stopped = True
            else:
                self.stop_after -= 1
        if self.stopped:
            self.unanswered += 1
            return
        if not self.holding and code == WRITE and last and self.hold_after is not None:
            if self.hold_after == 0:
                self.holding = True
            else:
                self.hold_after -= 1
        if self.holding:
            self.held.append((code, argument, length, last, payload))
            return
        self.serve_and_answer(code, argument, length, last, payload)

    def serve_and_answer(self, code, argument, length, last, payload):
        self.served[code] = self.served.get(code, 0) + 1
        frames = self.serve(code, argument, length, last, payload)
        if code == self.unplug_code and (code != WRITE or last):
            self.unplug_left -= 1
            if self.unplug_left == 0:
                self.unplug_code = None
                self.device.unplug()
                return
        self.answer(frames)

    def release(self):
        self.holding = False
        self.hold_after = None
        held, self.held = self.held, []
        for request in held:
            self.serve_and_answer(*request)

    def note(self, text):
        """Puts a line into the device's command log while the journal is on."""
        commands = getattr(self.device, "commands", None)
        if self.journal and commands is not None:
            commands.log.append("RFS " + text)

    def relative(self, raw):
        path = self.local(raw)
        return "?" if path is None else os.path.relpath(path, self.root)

    def answered_one(self):
        waiting = []
        for left, then in self.after_answers:
            if left <= 1:
                then()
            else:
                waiting.append((left - 1, then))
        self.after_answers = waiting

    def device_write(self, index, data, chunk=CHUNK):
        """Writes data into an application file as the device's own requests, in blocks of at
        most CHUNK bytes; returns the number of blocks (each is answered with one status)."""
        blocks = 0
        for start in range(0, max(len(data), 1), chunk):
            piece = data[start:start + chunk]
            self.send(request_frame(WRITE, index, len(piece), piece, True))
            blocks += 1
        return blocks

    def device_write_then(self, index, data, then):
        """device_write, then `then` once the application answered every block."""
        blocks = self.device_write(index, data)
        self.after_answers.append((blocks, then))

    # -- paths ----------------------------------------------------------------------------------
    def local(self, raw):
        text = raw.split(b"\x00", 1)[0].decode("utf-8", "replace")
        if not text.startswith(PREFIX):
            return None
        parts = [p for p in text[len(PREFIX):].replace("\\", "/").split("/") if p]
        if any(p in (".", "..") for p in parts):
            return None
        return os.path.join(self.root, *parts)

    # -- requests ---------------------------------------------------------------------------------
    def serve(self, code, argument, length, last, payload):
        if code == OPEN:
            handle = self.open(payload, argument)
            self.note("open %s %x %d" % (self.relative(payload), argument, handle))
            return [status_frame(handle)]
        if code == CLOSE:
            fd = self.handles.pop(argument, None)
            self.paths.pop(argument, None)
            self.note("close %d %d" % (argument, 0 if fd is not None else -1))
            if fd is None:
                return [status_frame(-1)]
            os.close(fd)
            return [status_frame(0)]
        if code == READ:
            return self.read(argument, length)
        if code == WRITE:
            chunk = payload[:length]
            self.pending_write.setdefault(argument, bytearray()).extend(chunk)
            if not last:
                return []
            block = bytes(self.pending_write.pop(argument))
            fd = self.handles.get(argument)
            if fd is None:
                return [status_frame(-1)]
            if self.fail_after is not None:
                if self.fail_after == 0:
                    return [status_frame(-1)]
                self.fail_after -= 1
            if self.accept >= 0:
                block = block[:self.accept]
            written = os.write(fd, block) if block else 0
            return [status_frame(written)]
        if code == SEEK:
            fd = self.handles.get(argument)
            whence = payload[0] if payload else 0
            offset = signed(length)
            if fd is None or whence > 2:
                return [status_frame(-1)]
            try:
                position = os.lseek(fd, offset, whence)
            except OSError:
                return [status_frame(-1)]
            return [status_frame(offset if whence == 1 else position)]
        if code in (STAT_PATH, STAT_HANDLE):
            try:
                if code == STAT_PATH:
                    path = self.local(payload)
                    if path is None:
                        return [status_frame(-1)]
                    st = os.stat(path)
                else:
                    st = os.fstat(self.handles[argument])
            except (OSError, KeyError):
                return [status_frame(-1)]
            mode = 0x41ED if statmod.S_ISDIR(st.st_mode) else 0x81A4
            size = 0 if statmod.S_ISDIR(st.st_mode) else st.st_size
            return self.chunks(struct.pack("<II", mode, size & 0xFFFFFFFF) + bytes(24))
        if code == FIND_FIRST:
            path = self.local(payload[:length])
            if path is None or not os.path.isdir(path):
                return [status_frame(0)]
            handle = self.next_find
            self.next_find += 1
            self.finds[handle] = [path, sorted(os.listdir(path)), 0]
            return [status_frame(handle)]
        if code == FIND_NEXT:
            entry = self.finds.get(argument)
            if entry is None or entry[2] >= len(entry[1]):
                return [status_frame(0)]
            name = entry[1][entry[2]]
            entry[2] += 1
            full = os.path.join(entry[0], name)
            is_dir = os.path.isdir(full)
            size = 0 if is_dir else os.path.getsize(full)
            record = bytes([1 if is_dir else 0, 0]) + struct.pack("<I", size & 0xFFFFFFFF)
            return self.chunks(record + name.encode("utf-8") + b"\x00")
        if code == FIND_CLOSE:
            return [status_frame(0 if self.finds.pop(argument, None) is not None else -1)]
        if code in (MKDIR, RMDIR, REMOVE):
            result = self.change_folder(code, payload, length)
            if code == REMOVE:
                self.note("remove %s %d" % (self.relative(payload), result))
            return [status_frame(result)]
        if code == RENAME:
            result = self.rename(payload)
            self.note("rename %s %s %d" % (self.relative(payload[:200]), self.relative(payload[200:]), result))
            return [status_frame(result)]
        if code == FREE_SPACE:
            if self.free_kb >= 0:
                return [status_frame(self.free_kb)]
            st = os.statvfs(self.root)
            return [status_frame(min(st.f_bavail * st.f_frsize // 1024, 0x7FFFFFFF))]
        if code == FOLDER_SIZE:
            path = self.local(payload)
            if path is None or not os.path.isdir(path):
                return [status_frame(-1)]
            total = 0
            for folder, _, files in os.walk(path):
                total += sum(os.path.getsize(os.path.join(folder, f)) for f in files)
            return [status_frame(total // 1024)]
        return [status_frame(-1)]

    def change_folder(self, code, payload, length):
        """Serves a make-folder, remove-folder or remove request: 0 or -1."""
        path = self.local(payload)
        if path is None or len(payload) != length:
            return -1
        try:
            if code == MKDIR:
                os.mkdir(path)
            elif code == RMDIR:
                os.rmdir(path)
            elif os.path.isfile(path):
                os.remove(path)
            else:
                return -1
        except OSError:
            return -1
        return 0

    def rename(self, payload):
        """Serves a rename request (onto a free name only): 0 or -1."""
        if len(payload) != 400:
            return -1
        old, new = self.local(payload[:200]), self.local(payload[200:])
        if old is None or new is None or not os.path.exists(old) or os.path.exists(new):
            return -1
        try:
            os.rename(old, new)
        except OSError:
            return -1
        return 0

    def open(self, payload, flags):
        path = self.local(payload)
        access = flags & 3
        if path is None or access == 3:
            return -1
        if os.path.relpath(path, self.root) in self.refused_opens:
            return -1
        mode = (os.O_RDONLY, os.O_WRONLY, os.O_RDWR)[access]
        if flags & 0x8:
            mode |= os.O_APPEND
        if flags & 0x200:
            mode |= os.O_CREAT
        if flags & 0x400:
            mode |= os.O_TRUNC
        try:
            fd = os.open(path, mode, 0o644)
        except OSError:
            return -1
        if os.path.isdir(path):
            os.close(fd)
            return -1
        handle = self.next_handle
        self.next_handle += 1
        self.handles[handle] = fd
        self.paths[handle] = os.path.relpath(path, self.root)
        return handle

    def read(self, handle, length):
        fd = self.handles.get(handle)
        if fd is None:
            return [status_frame(-1)]
        want = length
        if self.short_read:
            want = min(want, self.short_read)
        if self.malformed == "overread":
            self.malformed = None
            want = length + 10
        data = os.read(fd, want) if want > 0 else b""
        if not data:
            return [status_frame(0)]
        return self.chunks(data)

    @staticmethod
    def chunks(data):
        frames = []
        for start in range(0, len(data), CHUNK):
            piece = data[start:start + CHUNK]
            frames.append(data_frame(piece, start + CHUNK >= len(data)))
        return frames

    # -- control ----------------------------------------------------------------------------------
    def command(self, device, words):
        sub = words[1] if len(words) > 1 else ""
        if sub in ("busy", "slow", "shortread", "accept", "free"):
            setattr(self, {"slow": "slow_ms", "shortread": "short_read", "free": "free_kb"}.get(sub, sub),
                    int(words[2]))
        elif sub == "mute":
            self.mute = words[2] == "on"
        elif sub == "stopafter":
            self.stopped = False
            self.stop_after = None if words[2] == "off" else int(words[2])
            self.unanswered = 0
        elif sub == "unplugafter":
            if words[2] == "off":
                self.unplug_code = None
            else:
                self.unplug_code, self.unplug_left = int(words[2]), int(words[3])
        elif sub == "holdafter":
            if words[2] == "off":
                self.release()
            else:
                self.hold_after = int(words[2])
        elif sub == "release":
            self.release()
        elif sub == "held":
            report(words, "RFSHELD %d" % len(self.held))
        elif sub == "writefail":
            self.fail_after = None if words[2] == "off" else int(words[2])
        elif sub == "journal":
            self.journal = words[2] == "on"
        elif sub == "refuseopen":
            if words[2] == "off":
                self.refused_opens.clear()
            else:
                self.refused_opens.add(os.path.normpath(words[2]))
        elif sub == "openfiles":
            names = ",".join(sorted(self.paths.values()))
            report(words, "RFSOPEN %d%s" % (len(self.paths), " " + names if names else ""))
        elif sub == "unanswered":
            report(words, "RFSUNANSWERED %d" % self.unanswered)
        elif sub == "malformed":
            self.malformed = words[2]
        elif sub == "devwrite":
            index, size, seed, chunk = (int(w) for w in words[2:6])
            data = bytes((seed + 31 * j + j // 256) & 0xFF for j in range(size))
            for start in range(0, size, chunk):
                piece = data[start:start + chunk]
                self.send(request_frame(WRITE, index, len(piece), piece, start + chunk >= size))
        elif sub == "devfile":
            index, frames, channels, seed = (int(w) for w in words[2:6])
            self.device_write(index, render_wav(frames, channels, seed))
        elif sub == "devseek":
            index, offset, whence = int(words[2]), int(words[3]), int(words[4])
            self.send(request_frame(SEEK, index, offset & 0xFFFFFFFF, bytes([whence])))
        elif sub == "replies":
            report(words, "RFSREPLIES busy=%d status=%s" % (
                self.replies_busy, ",".join("%d:%d" % s for s in self.replies_status)))
            self.replies_busy = 0
            self.replies_status = []
        elif sub == "served":
            report(words, "RFSSERVED " + ",".join("%d:%d" % kv for kv in sorted(self.served.items())))
            self.served = {}
        elif sub == "stats":
            report(words, "RFSSTATS requests=%d bytes_in=%d bytes_out=%d line_in=%d line_out=%d" % (
                self.requests, self.bytes_in, self.bytes_out, self.line_in, self.line_out))
        else:
            return False
        return True


def render_wav(frames, channels, seed):
    """A WAV file as the device renders one: 48000 Hz, 16 bits, little-endian; sample j of channel
    c is ((seed + 7*j + 1000*c) mod 20000) - 10000."""
    data = b"".join(struct.pack("<h", ((seed + 7 * j + 1000 * c) % 20000) - 10000)
                    for j in range(frames) for c in range(channels))
    fmt = struct.pack("<HHIIHH", 1, channels, 48000, 48000 * 2 * channels, 2 * channels, 16)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt
            + b"data" + struct.pack("<I", len(data)) + data)


def report(words, text):
    """Prints text, or writes it to the file named after the sub-command when one is given."""
    if len(words) > 2:
        with open(words[2], "w") as f:
            f.write(text + "\n")
    else:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()


def add_arguments(parser):
    parser.add_argument("--rfs-root", default="", help="serve the remote file system from this folder")


def install(device, args):
    """Serves channel 6 from --rfs-root and adds the "rfs" control word (nothing without it)."""
    if not args.rfs_root:
        return None
    rfs = RemoteFileSystem(device, args.rfs_root)
    device.handlers[CHANNEL] = rfs.on_frame
    device.extra_commands["rfs"] = rfs.command
    device.rfs = rfs
    return rfs
