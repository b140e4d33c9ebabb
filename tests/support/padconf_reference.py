#!/usr/bin/env python3
"""Reference writer and reader of the project parameter file PADCONF.BIN, written from its layout
table alone. All numbers are big-endian 32-bit.

  offset  size   content
  0       4      "KXPD"
  4       4      pad count 160
  8       4      version bytes (03 00 00 00)
  12      4      block length 31360
  16      112    28 project words
  128     32     project name                      (variant 3 only)
  160     27520  160 pad records of 172 bytes: words 0..25, then 68 zero bytes
  27680   3840   160 sample names of 24 bytes
  31520   20480  160 pad tables of 32 words        (variant 3 only)
Variant 1 (31488 bytes) has no name and no tables (records at 128, names at 27648); variant 2
(51968 bytes) is variant 1 followed by 20480 bytes that are not read.

  write RECORD.json OUT [variant] [version] [magic]
  read FILE OUT.json
The record: {"project_words": [28], "name": [32 bytes], "pads": [[26 words] x160],
             "names": [[24 bytes] x160], "tables": [[32 words] x160]}
"""
import json
import struct
import sys


def u32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def write(record, variant=3, version=3, magic=b"KXPD"):
    out = bytearray()
    out += magic + u32(160) + bytes([version, 0, 0, 0]) + u32(31360)
    out += b"".join(u32(w) for w in record["project_words"])
    if variant == 3:
        out += bytes(record["name"])
    for words in record["pads"]:
        out += b"".join(u32(w) for w in words) + bytes(172 - 4 * len(words))
    for name in record["names"]:
        out += bytes(name)
    if variant == 3:
        for table in record["tables"]:
            out += b"".join(u32(w) for w in table)
    elif variant == 2:
        out += bytes((i * 37) & 0xFF for i in range(20480))
    return bytes(out)


def read(data):
    size = len(data)
    assert size in (31488, 51968, 52000), size
    variant = {31488: 1, 51968: 2, 52000: 3}[size]
    s32 = lambda off: struct.unpack_from(">i", data, off)[0]
    rec = {
        "magic": data[0:4].decode("latin-1"),
        "pad_count": struct.unpack_from(">I", data, 4)[0],
        "version_bytes": list(data[8:12]),
        "block_length": struct.unpack_from(">I", data, 12)[0],
        "project_words": [struct.unpack_from(">I", data, 16 + 4 * i)[0] for i in range(28)],
    }
    base = 160 if variant == 3 else 128
    if variant == 3:
        rec["name"] = list(data[128:160])
    rec["pads"] = [[s32(base + 172 * p + 4 * w) for w in range(26)] for p in range(160)]
    rec["pad_tails_zero"] = all(not any(data[base + 172 * p + 104: base + 172 * p + 172]) for p in range(160))
    names = base + 27520
    rec["names"] = [list(data[names + 24 * p: names + 24 * p + 24]) for p in range(160)]
    if variant == 3:
        rec["tables"] = [[s32(31520 + 128 * p + 4 * w) for w in range(32)] for p in range(160)]
    return rec


def main():
    if sys.argv[1] == "write":
        record = json.load(open(sys.argv[2]))
        variant = int(sys.argv[4]) if len(sys.argv) > 4 else 3
        version = int(sys.argv[5]) if len(sys.argv) > 5 else 3
        magic = sys.argv[6].encode("latin-1") if len(sys.argv) > 6 else b"KXPD"
        open(sys.argv[3], "wb").write(write(record, variant, version, magic))
    elif sys.argv[1] == "read":
        json.dump(read(open(sys.argv[2], "rb").read()), open(sys.argv[3], "w"))
    else:
        sys.exit("unknown command")


if __name__ == "__main__":
    main()
