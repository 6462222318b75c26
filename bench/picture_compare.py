#!/usr/bin/python3
"""Side by side: the control's picture loading (picture_bench) against a short Pillow + numpy reference
doing the same conversion (decode, place on the canvas or squeeze by AND, threshold, pack into the
frame layout) on the same files, in one run. Prints both times and the ratio. Figures, never pass/fail.

    bench/picture_compare.py [path/to/picture_bench]

Needs python3-pil and python3-numpy from Debian (this script only; no test uses them)."""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = [  # file, picture_bench case
    ("scene.bmp", "BM_LoadImageFileToBuffer_Bmp1024x768"),
    ("scene.jpg", "BM_LoadImageFileToBuffer_Jpeg1024x768"),
    ("scene.gif", "BM_LoadImageFileToBuffer_Gif1024x768"),
    ("big.bmp", "BM_LoadImageFileToBuffer_Bmp2048x1536"),
]


def scene(width, height):
    """The benchmark's picture: smooth areas and edges, so JPEG and GIF see ordinary content."""
    y, x = np.mgrid[0:height, 0:width]
    disc = (x - width // 2) ** 2 + (y - height // 2) ** 2 < height * height // 9
    r = x * 255 // width
    g = y * 255 // height
    b = np.where(disc, 255, ((x // 32 + y // 32) % 2) * 200)
    return np.dstack([r, g, b]).astype(np.uint8)


def write_pictures(folder):
    small = Image.fromarray(scene(1024, 768))
    small.save(os.path.join(folder, "scene.bmp"))
    small.save(os.path.join(folder, "scene.jpg"), quality=90)
    small.quantize(256).save(os.path.join(folder, "scene.gif"))
    Image.fromarray(scene(2048, 1536)).save(os.path.join(folder, "big.bmp"))


def reference(path, mirror=False):
    """The frame of a picture as the control makes it, for the placements the cases need."""
    with Image.open(path) as image:
        image.seek(0)
        rgb = np.asarray(image.convert("RGB"))
    h, w, _ = rgb.shape
    value = rgb[..., 0].astype(np.uint32) | rgb[..., 1].astype(np.uint32) << 8 | rgb[..., 2].astype(np.uint32) << 16
    if w > 1024 and h > 768:
        if w % 1024 or h % 768:
            raise ValueError("the reference squeezes by whole ratios only")
        blocks = value.reshape(768, h // 768, 1024, w // 1024)
        canvas = np.bitwise_and.reduce(np.bitwise_and.reduce(blocks, axis=3), axis=1)
    elif w <= 1024 and h <= 768:
        canvas = np.full((768, 1024), 0xFFFFFF, dtype=np.uint32)
        x0, y0 = ((1024 - w) // 2, (768 - h) // 2) if w < 1024 and h < 768 else (0, 0)
        canvas[y0:y0 + h, x0:x0 + w] = value
    else:
        raise ValueError("the reference does not squeeze one side alone")
    on = canvas > 0xF0F0F0
    if mirror:
        on = on[:, ::-1]
    # x = 128 a + 16 b + k lands in byte 8 (15 - k) + a of its row, bit b.
    bits = np.packbits(on.reshape(768, 8, 8, 16), axis=2, bitorder="little")
    return np.ascontiguousarray(bits[:, :, 0, ::-1].transpose(0, 2, 1)).tobytes()


def time_reference(path, seconds=1.0):
    for _ in range(3):
        reference(path)
    times = []
    end = time.perf_counter() + seconds
    while time.perf_counter() < end or len(times) < 10:
        start = time.perf_counter()
        reference(path)
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1e3


def time_ours(bench, folder):
    env = dict(os.environ, JBX_BENCH_PICTURES=folder, QT_QPA_PLATFORM="offscreen")
    names = "|".join(case for _, case in CASES)
    out = subprocess.run([bench, "--benchmark_filter=^(" + names + ")$", "--benchmark_format=json",
                          "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                         env=env, check=True, capture_output=True, text=True).stdout
    results = {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry["time_unit"]]
            results[entry["run_name"]] = entry["real_time"] * scale
    return results


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "bin", "picture_bench")
    with tempfile.TemporaryDirectory() as folder:
        write_pictures(folder)
        ours = time_ours(bench, folder)
        print(f"{'picture':<12} {'control ms':>11} {'Pillow+numpy ms':>16} {'ratio':>7}")
        for name, case in CASES:
            mine = ours[case]
            theirs = time_reference(os.path.join(folder, name))
            print(f"{name:<12} {mine:>11.3f} {theirs:>16.3f} {theirs / mine:>6.1f}x")


if __name__ == "__main__":
    main()
