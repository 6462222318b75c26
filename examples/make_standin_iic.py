#!/usr/bin/env python3
"""Writes standin.iic, a firmware file to try Load Firmware and Verify Firmware with.

A firmware file is the image of the board's configuration EEPROM, written from address 0. The board's own
firmware is not part of this repository; this stand-in has the shape the micro-controller boots from (a
0xC2 header with the board's ids, data records, the closing record that starts the CPU) and carries the
firmware version 1.3 in bytes 5 and 6, where the device control reads it. The program bytes are filler
from a fixed-seed generator, so the file is the same each time; run once and commit the output:
    python3 examples/make_standin_iic.py examples
"""

import os
import random
import sys

VENDOR_ID = 0x4A42
PRODUCT_ID = 0x3311
VERSION = (1, 3)  # major, minor: bytes 5 and 6 hold minor, then major (bit 7 would mark it unreleased)


def record(address, data):
    return bytes([len(data) >> 8, len(data) & 0xFF, address >> 8, address & 0xFF]) + data


def main(folder):
    rng = random.Random(4700)
    image = bytearray([0xC2, VENDOR_ID & 0xFF, VENDOR_ID >> 8, PRODUCT_ID & 0xFF, PRODUCT_ID >> 8,
                       VERSION[1], VERSION[0], 0x00])
    address = 0
    for length in (512, 512, 256, 89):  # program code in four records
        image += record(address, bytes(rng.randrange(256) for _ in range(length)))
        address += length
    image += bytes([0x80, 0x01, 0xE6, 0x00, 0x00])  # last record: release the CPU from reset
    with open(os.path.join(folder, "standin.iic"), "wb") as out:
        out.write(image)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
