#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into tests/fuzz/corpus/<target>/.

The seeds are committed; run this again only when an input format of a target changes. Seeds
named after a fault (host_script/huge-finite-input, tiny-sample-rate, huge-sample-rate) are
inputs the fuzzers found, kept as regressions; this script leaves them alone."""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Tavimor's ids and ranges, in parameter order.
TAVIMOR = [
    ("chon", 0, 1), ("chtype", 0, 2), ("chrate", 0, 100), ("chdep", 0, 100), ("chmix", 0, 100),
    ("chgrit", 0, 100), ("ens", 0, 1), ("ensspd", 0, 100), ("ensdep", 0, 100), ("vbon", 0, 1),
    ("vbrate", 0.5, 12), ("vbdep", 0, 100), ("vbrise", 5, 3000), ("vbmode", 0, 1),
    ("vblvl", -12, 12), ("phon", 0, 1), ("phrate", 0.05, 10), ("phdep", 0, 100), ("phcol", 0, 1),
    ("phstg", 0, 2), ("phmix", 0, 100), ("flon", 0, 1), ("flrate", 0.05, 10), ("fldep", 0, 100),
    ("flman", 0, 100), ("flfb", -100, 100), ("flmix", 0, 100), ("flshp", 0, 1), ("tron", 0, 1),
    ("trrate", 0.1, 20), ("trdep", 0, 100), ("trshp", 0, 3), ("trpha", 0, 100),
    ("trsync", 0, 1), ("trdiv", 0, 16), ("out", -24, 12),
]
# The MIDI test effect of mpe_effect.h.
MPE = [("mpe", 0, 1), ("zone", 0, 1), ("members", 0, 15), ("bend", 0, 96), ("lock1", 0, 1),
       ("lock2", 0, 1), ("gain", -24, 12), ("shape", 0, 2)]


def chunk(params, version=2, ends=None, extra=b"", count=None):
    """A chunk with every parameter at one end of its range (plain and normalised agree)."""
    ends = ends or [i % 2 for i in range(len(params))]
    body = b"KVOP" + struct.pack("<II", version, len(params) if count is None else count)
    for (ident, lo, hi), end in zip(params, ends):
        body += bytes([len(ident)]) + ident.encode()
        body += struct.pack("<f", hi if end else lo)
        if version >= 2:
            body += struct.pack("<f", float(end))
    return body + struct.pack("<I", len(extra)) + extra


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def main():
    rng = random.Random(2026)
    # chunk: a mode byte (size argument, lock effect), then the bytes.
    full = chunk(TAVIMOR)
    write("chunk", "valid", b"\x00" + full)
    write("chunk", "version1", b"\x00" + chunk(TAVIMOR, version=1))
    write("chunk", "truncated", b"\x00" + full[: len(full) // 2])
    write("chunk", "short-size", b"\x15" + full)
    write("chunk", "negative-size", b"\x02" + full)
    write("chunk", "header-only", b"\x00" + chunk([], count=0))
    write("chunk", "extra-overlong", b"\x00" + full[:-4] + struct.pack("<I", 100) + b"x" * 10)
    write("chunk", "bad-magic", b"\x00" + b"KVOQ" + full[4:])
    write("chunk", "long-id", b"\x00" + b"KVOP" + struct.pack("<II", 2, 1) + b"\xff" + b"a" * 255
          + struct.pack("<ff", 1.0, 0.5) + struct.pack("<I", 0))
    write("chunk", "locks", b"\x40" + chunk(MPE, ends=[1, 1, 1, 1, 1, 1, 1, 1]))
    # text: an index byte (bit 7: the MIDI test effect), then the text.
    texts = [(2, "50"), (1, "On"), (1, "off"), (2, "I+II"), (35, "1/8"), (36, "-6 dB"),
             (11, "  12.5xyz"), (13, "1e3"), (3, "nan"), (4, "inf"), (36, "-0"), (14, "Waza"),
             (26, "-100"), (0, "ON"), (0x80 | 3, "7"), (0x80 | 4, "96.5"), (0x80 | 8, "b")]
    for number, (selector, text) in enumerate(texts):
        write("text", "text%02d" % number, bytes([selector]) + text.encode())
    # The byte-script targets start from a few random scripts each.
    for target, count, length in [("events", 6, 96), ("descriptor", 6, 160), ("mpe", 6, 128),
                                  ("host_script", 10, 400)]:
        for number in range(count):
            write(target, "random%02d" % number, bytes(rng.randrange(256) for _ in range(length)))
    # Host habits: resume twice, blocks split 752 + 272, program and chunk while processing.
    # (op % 12: 5 with bit 4 is a resume, 11 a split block, 3 a program, 4 a chunk round trip.)
    write("host_script", "habits", bytes([17, 17, 11, 2, 3, 0, 13, 11, 5, 4, 0, 11, 6, 3, 0, 9,
                                          11, 2, 4, 0, 11, 6]))
    # atom: two bytes of run length, then the time port's sequence (URIDs of fuzz_atom.cpp:
    # 1 Sequence, 2 frameTime, 3 Object, 6 Double, 5 Float, 9 Position, 10 beatsPerMinute,
    # 11 speed, 12 bar, 13 barBeat, 14 beatsPerBar, 15 beatUnit).
    def sequence(events, unit=0):
        body = struct.pack("<II", unit, 0) + b"".join(events)
        return struct.pack("<II", len(body), 1) + body

    def position(frames, properties, otype=9):
        body = struct.pack("<II", 0, otype)
        for key, type_, value in properties:
            number = struct.pack("<d", value) if type_ == 6 else struct.pack("<f", value)
            body += struct.pack("<IIII", key, 0, len(number), type_) + number
            body += b"\0" * (-len(number) % 8)
        return struct.pack("<qII", frames, len(body), 3) + body + b"\0" * (-len(body) % 8)

    run = struct.pack("<H", 255)
    write("atom", "tempo", run + sequence([position(0, [(10, 6, 90.0)])]))
    write("atom", "transport", run + sequence([position(3, [(10, 5, 140.0), (11, 6, 1.0),
                                                            (12, 6, 2.0), (13, 6, 1.5),
                                                            (14, 5, 6.0), (15, 5, 8.0)])], 2))
    write("atom", "two-late", run + sequence([position(0, [(10, 6, 100.0)]),
                                              position(900, [(10, 6, 60.0)])]))
    write("atom", "empty", run + sequence([]))


if __name__ == "__main__":
    main()
