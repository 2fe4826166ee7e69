#!/usr/bin/env python3
"""Writes data/Filters.xml, the sharpen and denoise presets shipped with Quorvane.

Every sharpen kernel lists all of its N x N cells, and its divisor is the sum
of its values, so a flat area keeps its brightness at strength 1.
"""
import os

# Unsharp masks: (1 + a) * identity - a * blur, in whole numbers.
BOX3 = [[1, 1, 1], [1, 1, 1], [1, 1, 1]]
CROSS3 = [[0, 1, 0], [1, 1, 1], [0, 1, 0]]
GAUSS5 = [[a * b for b in (1, 4, 6, 4, 1)] for a in (1, 4, 6, 4, 1)]  # sums to 256


def unsharp(blur, amount_num, amount_den):
    """(den + num) * S * identity - num * blur, S = sum(blur); divisor den * S."""
    n = len(blur)
    s = sum(map(sum, blur))
    k = [[-amount_num * blur[y][x] for x in range(n)] for y in range(n)]
    k[n // 2][n // 2] += (amount_den + amount_num) * s
    return k


def laplacian3(diagonals):
    k = [[-1 if (diagonals or x == 1 or y == 1) else 0 for x in range(3)] for y in range(3)]
    k[1][1] = 0
    k[1][1] = 1 - sum(map(sum, k))
    return k


LAPLACIAN5 = [
    [0, 0, -1, 0, 0],
    [0, -1, -2, -1, 0],
    [-1, -2, 17, -2, -1],
    [0, -1, -2, -1, 0],
    [0, 0, -1, 0, 0],
]

SHARPEN = [
    ("Unsharp 3x3 light", unsharp(CROSS3, 1, 2)),
    ("Unsharp 3x3 medium", unsharp(CROSS3, 1, 1)),
    ("Unsharp 3x3 strong", unsharp(BOX3, 2, 1)),
    ("Laplacian 3x3", laplacian3(False)),
    ("Laplacian 3x3 strong", laplacian3(True)),
    ("Unsharp 5x5 light", unsharp(GAUSS5, 1, 2)),
    ("Unsharp 5x5 medium", unsharp(GAUSS5, 1, 1)),
    ("Unsharp 5x5 strong", unsharp(GAUSS5, 2, 1)),
    ("Laplacian 5x5", LAPLACIAN5),
]


def main():
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           "<!-- Filter presets of Quorvane. Each sharpen kernel lists every cell;",
           "     its divisor is the sum of the values, so flat areas keep their brightness. -->",
           "<Filters>", "  <Sharpen>"]
    for name, k in SHARPEN:
        n = len(k)
        divisor = sum(map(sum, k))
        assert divisor > 0
        out.append(f'    <Preset name="{name}" kernel_dimension="{n}" divisor="{divisor}">')
        for y in range(n):
            cells = " ".join(f'<Cell x="{x}" y="{y}" value="{k[y][x]}"/>' for x in range(n))
            out.append(f"      {cells}")
        out.append("    </Preset>")
    out += ["  </Sharpen>", "  <Denoise>",
            '    <Preset name="Median 3x3" kernel_dimension="3"/>',
            "  </Denoise>", "</Filters>", ""]
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    with open(os.path.join(root, "data", "Filters.xml"), "w", newline="\n") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
