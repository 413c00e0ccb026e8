#!/usr/bin/env python3
"""Writes the three verdict sounds of the program (16 kHz mono 16-bit WAV).

VerifySuccess: a rising three-note chime. VerifyFail: two falling low notes.
IDCardOverdue: three short even beeps. Soft attack and decay, no clicks.
"""
import math
import struct
import sys
import wave

RATE = 16000


def note(freq, seconds, volume=0.45):
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        t = i / RATE
        attack = min(1.0, t / 0.01)
        decay = math.exp(-4.0 * t / seconds)
        # A little second harmonic makes it a bell rather than a bare sine.
        s = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
        out.append(volume * attack * decay * s / 1.25)
    return out


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32767)) for s in samples))


def main(folder):
    write(f"{folder}/VerifySuccess.wav", note(1046.5, 0.12) + note(1318.5, 0.12) + note(1568.0, 0.3))
    write(f"{folder}/VerifyFail.wav", note(392.0, 0.22, 0.5) + note(261.6, 0.4, 0.5))
    beep = note(880.0, 0.1, 0.4) + silence(0.06)
    write(f"{folder}/IDCardOverdue.wav", beep * 3)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
