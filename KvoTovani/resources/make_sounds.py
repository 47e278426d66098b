#!/usr/bin/env python3
"""Writes the console's two alert sounds as 16-bit mono PCM WAV files:

  notify.wav  a message: one soft chime
  ringin.wav  a waiting visitor or another regular event: a two-tone ring

Usage: make_sounds.py OUTPUT_FOLDER. The standard library only; the output
is the same on every run, so the build may regenerate it freely.
"""
import math
import os
import struct
import sys
import wave

RATE = 22050


def tone(frequency, seconds, volume=0.5):
    """One sine tone with a short attack and an exponential decay."""
    count = int(RATE * seconds)
    attack = int(RATE * 0.01)
    samples = []
    for i in range(count):
        envelope = min(1.0, i / attack) * math.exp(-4.0 * i / count)
        samples.append(volume * envelope * math.sin(2 * math.pi * frequency * i / RATE))
    return samples


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def write(path, samples):
    frames = b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_sounds.py OUTPUT_FOLDER\n")
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, "notify.wav"), tone(1175, 0.5))
    ring = tone(1328, 0.25) + tone(1046, 0.25)
    write(os.path.join(folder, "ringin.wav"), ring + silence(0.15) + ring)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
