#!/usr/bin/env python3
"""Learns the rhythm stage's length statistics from RTTTL ringtones.

    tools/rhythm_table.py TUNES.rtttl [COUNT] > melody/src/rhythmtable.cpp

Reads the first COUNT tunes (100 unless given), one a line, and writes how
often each composer length starts at each place in a half bar, how often a
note is followed by a pause and how long the pause is, and the tunes' tempos:
costs (negative natural logarithms of probabilities, counts smoothed by one
half, or for the places in a half bar leaning on
how often each length is heard anywhere), so the tunes themselves stay out of the project.
"""
import math
import re
import sys

VALUES = [2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96]
CYCLE = 32  # 64ths: half a bar of four quarters
TOKEN = re.compile(r"^(\d*)([a-gp])(#?)(\.?)(\d*)(\.?)$")


def tune_lengths(line):
    """The tune's tokens as (64ths, is_pause), leading and trailing pauses left out."""
    parts = line.strip().split(":")
    if len(parts) < 3:
        return None, None
    settings = dict(
        s.split("=", 1) for s in parts[1].replace(" ", "").lower().split(",") if "=" in s
    )
    default = int(settings.get("d", "4") or 4)
    tempo = int(settings.get("b", "63") or 63)
    out = []
    for token in parts[2].replace(" ", "").lower().split(","):
        m = TOKEN.match(token)
        if not m:
            continue
        duration = int(m.group(1)) if m.group(1) else default
        if duration not in (1, 2, 4, 8, 16, 32):
            continue
        length = 64 // duration
        if m.group(4) or m.group(6):
            length = length * 3 // 2
        out.append((length, m.group(2) == "p"))
    while out and out[0][1]:
        out.pop(0)
    while out and out[-1][1]:
        out.pop()
    return out, min(max(tempo, 25), 900)


def costs(counts, prior=None, weight=2.0):
    """Costs of counts; with a prior (probabilities), sparse rows lean on it."""
    if prior is None:
        total = sum(counts) + 0.5 * len(counts)
        return [-math.log((c + 0.5) / total) for c in counts]
    total = sum(counts) + weight
    return [-math.log((c + weight * q) / total) for c, q in zip(counts, prior)]


def row(values):
    return "{" + ", ".join("%.3f" % v for v in values) + "}"


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    at_place = [[0] * len(VALUES) for _ in range(CYCLE)]
    pause_after = [0, 0]  # notes followed by none, by a pause
    pause_lengths = [0] * len(VALUES)
    pause_parts = [0, 0]  # pause tokens followed by a note, by another pause
    tempos = []
    read = 0
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if read == count:
                break
            lengths, tempo = tune_lengths(line)
            if not lengths:
                continue
            read += 1
            tempos.append(math.log2(tempo))
            at = 0
            i = 0
            while i < len(lengths):
                length, pause = lengths[i]
                if not pause:
                    at_place[at % CYCLE][VALUES.index(length)] += 1
                    rest = 0
                    j = i + 1
                    while j < len(lengths) and lengths[j][1]:
                        rest += lengths[j][0]
                        j += 1
                        if j < len(lengths):
                            pause_parts[1 if lengths[j][1] else 0] += 1
                    if j < len(lengths):
                        pause_after[1 if rest else 0] += 1
                        if rest:
                            nearest = min(VALUES, key=lambda v: abs(math.log2(rest / v)))
                            pause_lengths[VALUES.index(nearest)] += 1
                    at += length + rest
                    i = j
                else:
                    at += length
                    i += 1
    mean = sum(tempos) / len(tempos)
    spread = math.sqrt(sum((t - mean) ** 2 for t in tempos) / len(tempos))
    print("// Made by tools/rhythm_table.py from the first %d tunes it was given; do not edit." % read)
    print('#include "rhythmtable.h"')
    print()
    print("namespace tavrena::rhythm {")
    print()
    print("const double kLengthCost[kCycle][kLengths] = {")
    overall = [sum(place[v] for place in at_place) + 0.5 for v in range(len(VALUES))]
    overall = [c / sum(overall) for c in overall]
    for place in at_place:
        print("    " + row(costs(place, overall)) + ",")
    print("};")
    print("const double kPauseAfterCost[2] = %s;" % row(costs(pause_after)))
    print("const double kPausePartCost[2] = %s;" % row(costs(pause_parts)))
    print("const double kPauseLengthCost[kLengths] = %s;" % row(costs(pause_lengths)))
    print("const double kTempoMeanOctaves = %.3f;" % mean)
    print("const double kTempoSpreadOctaves = %.3f;" % spread)
    print()
    print("} // namespace tavrena::rhythm")


if __name__ == "__main__":
    main()
