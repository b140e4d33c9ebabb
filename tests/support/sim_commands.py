#!/usr/bin/env python3
"""The simulated device's side of the control dialogue on channel 5, standard library only.

Written from the command and event tables alone (it shares nothing with the product's C++
code). Every answered command is answered with an event that sets that command's reply flag;
commands 58, 179, 251 and 252 get no answer. A parameter change (command 1) is echoed with
event 1, and the status poll (254) with the status record (126, kind 51).

Control lines added to the simulator (each answered with "OK <word>"):
  cmdlog             print "CMD <payload hex>" for each channel-5 payload received since the
                     last cmdlog, then clear the log
  noanswer CODE|all|none   leave a command (or every command) unanswered (a time-out for the
                     product); none answers every command again, at once: it also ends every
                     "late" and "working" below
  late CODE MS       answer a command MS milliseconds late
  hold CODE|off      keep the answers to command CODE (its own, or those of "answerwith") back,
                     unsent, as a device that answers them only later; every other command is
                     answered as usual. off sends every held answer, in the order the commands
                     came, and answers that command at once again
  working CODE MS    answer a command MS milliseconds late, as a device job that reports its
                     progress: event 1 of kind 134 every 200 ms until then
  answerwith CODE [HEX ...]   answer command CODE with these events (each a payload in hex, code
                     byte first) in place of its own answer (or of its silence, for the commands
                     without an answer); without HEX its own answer again. "answerwith 179 3300"
                     answers the reload that every connection asks for with the refresh event, as
                     the device does once it has reloaded (sim_device.py --answer-reload)
  set KEY VALUE      device state: project bank pad mode selection p150 p168 p172 p173 p174
                     statuskind initresult transferfail abortflag exportimm exportstep
                     usagevalue usagebits(hex) overviewpairs patternother exportdone
                     exportframes exportchannels
  An export step (184 with a pad or the bounce step) is answered with event 56; with a remote
  file system the device then writes a WAV file into the named application file (exportframes +
  item + pad frames, pad 0 for the bounce; exportchannels channels; see sim_rfs.render_wav, seed
  item * 1000 + step) and sends event 57 once the application answered every write; without one,
  or with exportframes 0, event 57 follows at once.
  renderhold on|off  while on, a render step is answered with event 56 and its render (the writes
                     and event 57) is held, as a long render runs on the device, while every other
                     command is answered as usual; off lets the held renders go, in order. The
                     command log shows "RENDERED ITEM STEP" where a render ended (before event 57).
  pattern SLOT VALUE the state the device reports for a pattern slot
  push NAME [ARGS]|off   as each command arrives, before anything else (its answer, its delay, or
                     its silence), send this unasked event (the names of "event" below), as a
                     device does that reports a pad of its own after a job; several add up in
                     order; off sends none again
  padrecords on|off  while on (sim_device.py --pad-records), the project refresh (253 with a project)
                     reads that project's PADCONF.BIN from the remote file system's folder, as the
                     device reloads its project, and each pad refresh (158) is answered with the
                     pad's record from it (event 30 with record, name and pad table) and then the
                     acknowledgement (event 3), as the device answers; a project without the file
                     answers empty pads. Off (the default) answers the refreshes with event 3 alone
  event NAME [ARGS]  send an unasked event: progress PCT | linkup STATUS | linkdown STATUS |
                     projectnumber N | padrecord PAD [long] | patternschanged | resultcode CODE |
                     refresh | projectname N TEXT | namechanged | projectrecord N | status [KIND] |
                     shortstatus | raw HEX (any event: its payload, code byte first)
"""

import os
import struct
import time

from sim_rfs import render_wav as rfs_render

DEVICE_NODE = 0xE0
CHANNEL = 5

# The size of a whole project file (PADCONF.BIN).
PADCONF_SIZE = 52000

# Commands without an answer.
UNANSWERED = {58, 179, 251, 252}


class Commands:
    def __init__(self, device):
        self.device = device
        self.log = []
        self.noanswer = set()
        self.all_silent = False
        self.late = {}
        self.working = {}
        self.pushes = []
        self.answers = {}  # command code -> event payloads sent in place of its own answer
        self.hold_renders = False
        self.holding = set()  # command codes whose answers are held back ("hold")
        self.held_answers = []  # (code, data) of the commands held, in order
        self.held = []  # renders held while renderhold is on, in order
        self.state = {
            "project": 0, "bank": 0, "pad": 0, "mode": 0, "selection": 0,
            "p150": 0, "p168": 1, "p172": 0, "p173": 0, "p174": 0, "statuskind": 51,
            "initresult": 0, "transferfail": 0, "abortflag": 0, "exportimm": 0, "exportstep": 0,
            "usagevalue": 0, "usagebits": "", "overviewpairs": -1, "patternother": 0, "exportdone": 1,
            "exportframes": 480, "exportchannels": 2,
        }
        self.patterns = {}
        self.play = 0
        self.pad_records = False
        self.project_file = b""  # the PADCONF.BIN the last project refresh read (empty: none)

    # -- sending ---------------------------------------------------------------------------
    def event(self, code, data=b""):
        payload = bytes([code]) + bytes(data)
        self.device.reply_to_app(payload, CHANNEL)

    def status(self, kind=None):
        s = self.state
        self.play = (self.play + 4800) & 0xFFFFFFFF
        data = struct.pack("<HHHBIBBBBBBB", s["project"], s["bank"], s["pad"], s["mode"], self.play,
                           s["selection"], s["p150"], s["p168"], s["p172"], s["p173"], s["p174"],
                           s["statuskind"] if kind is None else kind)
        self.event(126, data)

    # -- answers ---------------------------------------------------------------------------
    def answer(self, code, data):
        s = self.state
        if code in self.answers:
            for payload in self.answers[code]:
                self.event(payload[0], payload[1:])
            return
        if self.pad_records and code == 253:
            self.reload_project(struct.unpack_from("<H", data)[0])
            self.event(3, b"\x00")
            return
        if self.pad_records and code == 158:
            self.answer_pad_refresh(struct.unpack_from("<H", data)[0])
            return
        if code == 1:
            pid, pad, value = struct.unpack_from("<HHi", data)
            self.event(1, struct.pack("<HHi", pid, pad, value))
        elif code == 2:
            pad = struct.unpack_from("<H", data)[0]
            name = data[2:]
            if name:
                self.event(2, struct.pack("<H", pad) + name)
            else:
                self.event(3, b"\x00")
        elif code == 53:
            if len(data) > 1:
                self.event(53, data)
            else:
                self.event(54)
        elif code in (30, 125, 132, 142, 143, 145, 152, 154, 158, 159, 169, 172, 175, 176, 177, 253):
            self.event(3, b"\x00")
        elif code == 146:
            self.event(17, struct.pack("<i", s["initresult"]))
        elif code in (149, 150, 173, 174):
            self.event(19, bytes([s["transferfail"]]))
        elif code == 156:
            project, pad, channel, first, columns, per = struct.unpack_from("<BHBIII", data)
            n = s["overviewpairs"] if s["overviewpairs"] >= 0 else min(columns, 32)
            pairs = b"".join(struct.pack("<hh", -100 - i, 100 + i) for i in range(n))
            self.event(28, struct.pack("<HBIII", pad, channel, first, n, per) + pairs)
        elif code == 157:
            self.event(29, b"\x00")
        elif code in (163, 170):
            self.event(35, b"\x00")
        elif code == 164:
            self.event(23, bytes([s["abortflag"]]))
        elif code == 171:
            slot = struct.unpack_from("<H", data)[0]
            named = (slot + 1) % 160 if s["patternother"] else slot
            self.event(43, struct.pack("<HH", named, self.patterns.get(slot, 0)))
        elif code == 183:
            bits = bytes.fromhex(s["usagebits"]) if s["usagebits"] else b""
            self.event(55, bytes([0, s["usagevalue"], len(bits)]) + bits)
        elif code == 184:
            item, step, handle = struct.unpack_from("<HHH", data)
            self.event(56, struct.pack("<HHH", item, step, s["exportimm"]))
            if step in (1000, 1001) or not s["exportdone"]:
                return
            result, frames, channels = s["exportstep"], s["exportframes"], s["exportchannels"]

            def done():
                self.log.append("RENDERED %d %d" % (item, step))
                self.event(57, struct.pack("<HHHH", item, step, handle, result))

            def render():
                rfs = getattr(self.device, "rfs", None)
                if rfs is None or frames <= 0:
                    done()
                    return
                # The rendered audio goes into the named application file through the device's own
                # write requests; the end is reported once the application answered them.
                wav = rfs_render(frames + item + (step if step < 160 else 0), channels, item * 1000 + step)
                rfs.device_write_then(handle, wav, done)

            if self.hold_renders:
                self.held.append(render)
            else:
                render()
        elif code == 254:
            self.status()

    # -- the device's project -----------------------------------------------------------------
    def reload_project(self, project):
        """Reads the project's PADCONF.BIN from the storage folder, as the device does on a reload."""
        project = project if project < 128 else 0  # a number past the last names PROJECT_01
        self.state["project"] = project
        self.project_file = b""
        rfs = getattr(self.device, "rfs", None)
        if rfs is None:
            return
        path = os.path.join(rfs.root, "QUORIN", "MIRRA-VEX9", "PROJECT_%02d" % (project + 1), "PADCONF.BIN")
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            return
        if len(data) == PADCONF_SIZE and data[:4] == b"KXPD":
            self.project_file = data

    def answer_pad_refresh(self, pad):
        """Event 30 with the pad's record (words big-endian in the file, little-endian on the
        wire), its sample name and its pad table, empty without a project file; then the
        acknowledgement (event 3)."""
        data = self.project_file
        if data and 0 <= pad < 160:
            words = struct.unpack_from(">26i", data, 160 + pad * 172) + (0,) * 17
            name = data[27680 + pad * 24:27680 + (pad + 1) * 24]
            table = struct.unpack_from(">32i", data, 31520 + pad * 128)
        else:
            words, name, table = (0,) * 43, b" " * 23 + b"\x00", (-1,) * 16 + (0,) * 16
        self.event(30, struct.pack("<H", pad) + struct.pack("<43i", *words) + name + struct.pack("<32i", *table))
        self.event(3, b"\x00")

    def on_frame(self, device, frame):
        payload = bytes(frame.payload)
        self.log.append(payload)
        if not payload:
            return
        code = payload[0]
        for words in self.pushes:
            self.unasked(words)
        if self.all_silent or code in self.noanswer or (code in UNANSWERED and code not in self.answers):
            return
        if code in self.holding:
            self.held_answers.append((code, payload[1:]))
            return
        if code in self.late:
            time.sleep(self.late[code] / 1000.0)
        if code in self.working:
            left = self.working[code]
            while left > 0:
                step = min(200, left)
                time.sleep(step / 1000.0)
                left -= step
                done = 100 * (self.working[code] - left) // self.working[code]
                self.event(1, struct.pack("<HHi", 134, 0, done))
        self.answer(code, payload[1:])

    # -- unasked events --------------------------------------------------------------------
    def unasked(self, words):
        name = words[0]
        args = words[1:]
        if name == "progress":
            self.event(1, struct.pack("<HHi", 134, 0, int(args[0])))
        elif name in ("linkup", "linkdown"):
            self.event(14 if name == "linkup" else 15, struct.pack("<HB", 0, int(args[0])))
        elif name == "projectnumber":
            self.event(26, struct.pack("<I", int(args[0])))
        elif name == "padrecord":
            pad = int(args[0])
            record = struct.pack("<43i", *range(1, 44))
            sample_name = b"SIMULATED".ljust(24, b" ")
            table = struct.pack("<32i", *([-1] * 16 + [0] * 16)) if len(args) > 1 else b""
            self.event(30, struct.pack("<H", pad) + record + sample_name + table)
        elif name == "patternschanged":
            self.event(44, struct.pack("<I", 0))
        elif name == "resultcode":
            self.event(50, struct.pack("<i", int(args[0])))
        elif name == "refresh":
            self.event(51, b"\x00")
        elif name == "projectname":
            self.event(53, bytes([int(args[0])]) + " ".join(args[1:]).encode())
        elif name == "namechanged":
            self.event(54)
        elif name == "projectrecord":
            self.event(125, struct.pack("<H", int(args[0])) + bytes(range(144)))
        elif name == "status":
            self.status(int(args[0]) if args else None)
        elif name == "shortstatus":
            self.event(126, bytes(14))
        elif name == "raw":
            payload = bytes.fromhex(args[0]) if args else b""
            if not payload:
                return False
            self.event(payload[0], payload[1:])
        else:
            return False
        return True

    # -- control ---------------------------------------------------------------------------
    def control(self, device, words):
        word = words[0]
        if word == "cmdlog":
            for entry in self.log:
                device.say(entry if isinstance(entry, str) else "CMD " + entry.hex())
            self.log = []
        elif word == "noanswer":
            if words[1] == "all":
                self.all_silent = True
            elif words[1] == "none":
                self.all_silent = False
                self.noanswer.clear()
                self.late.clear()
                self.working.clear()
            else:
                self.noanswer.add(int(words[1]))
        elif word == "late":
            self.late[int(words[1])] = int(words[2])
        elif word == "hold":
            if words[1:] == ["off"]:
                self.holding.clear()
                held, self.held_answers = self.held_answers, []
                for code, data in held:
                    self.answer(code, data)
            elif len(words) == 2 and words[1].isdigit():
                self.holding.add(int(words[1]))
            else:
                return False
        elif word == "working":
            self.working[int(words[1])] = int(words[2])
        elif word == "set":
            key = words[1]
            if key not in self.state:
                return False
            self.state[key] = words[2] if key == "usagebits" else int(words[2])
        elif word == "pattern":
            self.patterns[int(words[1])] = int(words[2])
        elif word == "answerwith":
            payloads = [bytes.fromhex(w) for w in words[2:]]
            if any(not p for p in payloads):
                return False
            if payloads:
                self.answers[int(words[1])] = payloads
            else:
                self.answers.pop(int(words[1]), None)
        elif word == "renderhold":
            self.hold_renders = words[1] == "on"
            if not self.hold_renders:
                held, self.held = self.held, []
                for render in held:
                    render()
        elif word == "padrecords":
            self.pad_records = words[1] == "on"
        elif word == "event":
            return self.unasked(words[1:])
        elif word == "push":
            if words[1:] == ["off"]:
                self.pushes = []
            elif len(words) > 1:
                self.pushes.append(words[1:])
            else:
                return False
        return True


def install(device):
    """Registers the channel-5 handler and the control words on a simulated device."""
    commands = Commands(device)
    device.handlers[CHANNEL] = commands.on_frame
    for word in ("cmdlog", "noanswer", "late", "hold", "working", "set", "pattern", "event", "push", "answerwith",
                 "renderhold", "padrecords"):
        device.extra_commands[word] = commands.control
    return commands
