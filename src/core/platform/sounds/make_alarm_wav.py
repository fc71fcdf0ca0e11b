#!/usr/bin/env python3
"""Writes alarm.wav, the built-in alarm sound: a two-tone siren (960 Hz then
770 Hz, 0.4 s each), 22050 Hz mono 16-bit, with 5 ms ramps so that it loops
without clicks. Standard library only; run it again only to change the sound.

    python3 make_alarm_wav.py [OUT]
"""
import math
import struct
import sys
import wave

RATE = 22050
TONES = [(960.0, 0.4), (770.0, 0.4)]
AMPLITUDE = 0.55 * 32767
RAMP = int(0.005 * RATE)


def samples():
    for freq, seconds in TONES:
        n = int(seconds * RATE)
        for i in range(n):
            gain = min(1.0, i / RAMP, (n - 1 - i) / RAMP)
            # A square-ish tone (fundamental plus odd harmonics) carries
            # better through small laptop speakers than a pure sine.
            x = 2 * math.pi * freq * i / RATE
            v = math.sin(x) + math.sin(3 * x) / 3 + math.sin(5 * x) / 5
            yield int(round(AMPLITUDE * gain * v / 1.2))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "alarm.wav"
    data = b"".join(struct.pack("<h", s) for s in samples())
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)


if __name__ == "__main__":
    main()
