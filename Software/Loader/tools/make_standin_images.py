#!/usr/bin/env python3
"""Writes the stand-in firmware images firmware/helper.hex and firmware/device.hex.

The loader carries two images for the board's micro-controller: a small helper and the device image.
The board's own images are not part of this repository; these stand-ins have the same record shape
(counts, lengths, address stretches, record order) and carry tags that the simulated micro-controller
looks for (platform/simboard/include/simboard/microcontroller.h):

  helper: "JBXL" at 0x0400 -- when it runs, the chip answers external-memory loads (request 0xA3);
  device: "JBXD", first and last address, 16-bit sum of that range (the 10 tag bytes excluded), at
          0x0400 -- when it runs with a matching sum, the chip re-enumerates as the board.

The program bytes themselves are filler from a fixed-seed generator; run once and commit the output:
    python3 tools/make_standin_images.py firmware
"""

import os
import random
import sys

TAG_ADDRESS = 0x0400
HELPER_TAG = b"JBXL"
DEVICE_TAG = b"JBXD"
DEVICE_TAG_BYTES = 10


def ljmp(target):
    return bytes([0x02, target >> 8, target & 0xFF])


def tails(rng, count, total):
    """`count` lengths of 1..15 that add up to `total`."""
    lengths = [total // count] * count
    for i in range(total - sum(lengths)):
        lengths[i % count] += 1
    for _ in range(4 * count):  # move bytes between records, keeping every length in range
        a, b = rng.randrange(count), rng.randrange(count)
        if a != b and lengths[a] > 1 and lengths[b] < 15:
            lengths[a] -= 1
            lengths[b] += 1
    assert sum(lengths) == total and all(1 <= n <= 15 for n in lengths)
    return lengths


def segments(rng, start, full, tail_lengths):
    """Records for a contiguous range from `start`: runs of 16-byte records, each closed by a shorter one."""
    runs = [0] * len(tail_lengths)
    for _ in range(full):
        runs[rng.randrange(len(runs))] += 1
    records, address = [], start
    for run, tail in zip(runs, tail_lengths):
        for _ in range(run):
            records.append((address, 16))
            address += 16
        records.append((address, tail))
        address += tail
    return records, address


def filler(rng, memory, first, last):
    for a in range(first, last + 1):
        memory[a] = rng.randrange(256)


def device_image(rng):
    memory = {}
    memory.update({0x0000 + i: b for i, b in enumerate(ljmp(0x0080))})
    for vector in (0x0033, 0x0043, 0x004B, 0x0053):
        memory.update({vector + i: b for i, b in enumerate(ljmp(0x0100 + vector))})
    first, last = 0x0080, 0x1A08
    filler(rng, memory, first, last)
    total = sum(memory[a] for a in range(first, last + 1)
                if not TAG_ADDRESS <= a < TAG_ADDRESS + DEVICE_TAG_BYTES) & 0xFFFF
    tag = DEVICE_TAG + first.to_bytes(2, "little") + last.to_bytes(2, "little") + total.to_bytes(2, "little")
    memory.update({TAG_ADDRESS + i: b for i, b in enumerate(tag)})

    records = [(0x19C2, 10)]
    tail_part, end = segments(rng, 0x19CC, 3, [13])
    assert end == last + 1
    records += tail_part
    body, end = segments(rng, first, 373, tails(rng, 101, 498))
    assert end == 0x19C2
    records += body
    records += [(a, 3) for a in (0x0000, 0x0033, 0x0043, 0x004B, 0x0053)]
    return memory, records


def helper_image(rng):
    memory = {}
    memory.update({i: b for i, b in enumerate(ljmp(0x0080) + bytes([0x00, 0x00, 0x00]))})
    memory.update({0x0043 + i: b for i, b in enumerate(ljmp(0x0300))})
    filler(rng, memory, 0x0080, 0x038A)
    memory.update({TAG_ADDRESS + i: b for i, b in enumerate(HELPER_TAG)})

    records = [(0x0368, 16), (0x0378, 16), (0x0388, 3)]
    body, end = segments(rng, 0x0080, 44, tails(rng, 9, 40))
    assert end == 0x0368
    records += body
    records += [(0x0000, 6), (0x0043, 3), (TAG_ADDRESS, 4)]
    return memory, records


def hex_line(address, record_type, data):
    fields = bytes([len(data), address >> 8, address & 0xFF, record_type]) + bytes(data)
    checksum = (-sum(fields)) & 0xFF
    return ":" + (fields + bytes([checksum])).hex().upper()


def write_hex(path, memory, records):
    lines = [hex_line(a, 0, [memory[a + i] for i in range(n)]) for a, n in records]
    lines.append(hex_line(0, 1, []))
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "firmware")
    os.makedirs(out, exist_ok=True)
    rng = random.Random(4700)
    write_hex(os.path.join(out, "helper.hex"), *helper_image(rng))
    write_hex(os.path.join(out, "device.hex"), *device_image(rng))


if __name__ == "__main__":
    main()
