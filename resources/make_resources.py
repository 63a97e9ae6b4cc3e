#!/usr/bin/env python3
"""Writes the images and sounds that the module library carries.

The bitmaps are uniform black 8-bit images with a full colour table; the
sounds are short cockpit cues in the formats the library has always carried.
Nothing is downloaded and nothing binary is kept in the source tree: the
files are made afresh at every build.

Usage: make_resources.py OUTPUT_DIR
"""
import math
import struct
import sys
from pathlib import Path

BITMAP_WIDTH = 230
BITMAP_HEIGHT = 259
SAMPLE_RATE = 22050


def bitmap() -> bytes:
    """230 x 259, 8 bits per pixel, every pixel colour 0 (black)."""
    stride = (BITMAP_WIDTH + 3) // 4 * 4
    # Colour 0 is black; the rest of the table is a grey ramp.
    palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
    pixels = bytes(stride * BITMAP_HEIGHT)
    info = struct.pack("<IiiHHIIiiII", 40, BITMAP_WIDTH, BITMAP_HEIGHT, 1, 8, 0, len(pixels),
                       2835, 2835, 256, 0)
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + palette + pixels


def riff_wave(fmt: bytes, data: bytes, extra_chunks: bytes = b"") -> bytes:
    body = b"WAVE" + chunk(b"fmt ", fmt) + extra_chunks + chunk(b"data", data)
    return chunk(b"RIFF", body)


def chunk(tag: bytes, payload: bytes) -> bytes:
    pad = b"\0" if len(payload) % 2 else b""
    return tag + struct.pack("<I", len(payload)) + payload + pad


def pcm8_cue(sample_count: int, frequency: float) -> bytes:
    """8-bit mono PCM: a tone that dies away, centred on 128."""
    fmt = struct.pack("<HHIIHH", 1, 1, SAMPLE_RATE, SAMPLE_RATE, 1, 8)
    samples = bytearray()
    for n in range(sample_count):
        envelope = math.exp(-6.0 * n / sample_count)
        value = 128 + 90 * envelope * math.sin(2 * math.pi * frequency * n / SAMPLE_RATE)
        samples.append(max(0, min(255, int(round(value)))))
    return riff_wave(fmt, bytes(samples))


# The seven standard coefficient pairs of the ADPCM format with tag 2.
ADPCM_COEFFICIENTS = [(256, 0), (512, -256), (0, 0), (192, 64), (240, 0), (460, -208),
                      (392, -232)]


def adpcm_stereo_block(block_align: int = 1024) -> bytes:
    """Stereo ADPCM (format tag 2), 4 bits per sample, one block of silence."""
    channels = 2
    samples_per_block = (block_align - 7 * channels) * 8 // (4 * channels) + 2
    avg_bytes = SAMPLE_RATE * block_align // samples_per_block
    coefficients = b"".join(struct.pack("<hh", a, b) for a, b in ADPCM_COEFFICIENTS)
    extra = struct.pack("<HH", samples_per_block, len(ADPCM_COEFFICIENTS)) + coefficients
    fmt = struct.pack("<HHIIHHH", 2, channels, SAMPLE_RATE, avg_bytes, block_align, 4,
                      len(extra)) + extra
    # Block header: predictor index and initial delta per channel, then the
    # two starting samples per channel; the nibbles that follow are all 0.
    header = struct.pack("<BBhhhhhh", 0, 0, 16, 16, 0, 0, 0, 0)
    block = header + bytes(block_align - len(header))
    fact = chunk(b"fact", struct.pack("<I", samples_per_block))
    return riff_wave(fmt, block, fact)


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "black.bmp").write_bytes(bitmap())
    (out / "cue10.wav").write_bytes(pcm8_cue(1914, 1200.0))
    (out / "cue20.wav").write_bytes(pcm8_cue(10304, 440.0))
    (out / "cue30.wav").write_bytes(adpcm_stereo_block())
    return 0


if __name__ == "__main__":
    sys.exit(main())
