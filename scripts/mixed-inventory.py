#!/usr/bin/python3
"""Writes a mixed sweep inventory over the bundled example scenarios to
standard output: point sources with and without the building and every
meteorology option, areas, a flare over complex terrain, PUFF and KTL
releases, rows that fail the checks or that the model stops on, ids given
and generated. The same rows for the same count.

    scripts/mixed-inventory.py ROWS > inventory.csv
"""
import sys


def main():
    rows = int(sys.argv[1])
    x = 12345

    def nxt(n):
        nonlocal x
        x = (x * 1103515245 + 12345) % 2**32
        return (x >> 8) % n

    out = ["id,scenario,title,source.Q,source.HS,building.HB,meteorology.IMET,meteorology.IST,"
           "meteorology.UINP,case.1.source.QMASS,case.1.meteorology.UWIND,emissionRate,stackHeight,windSpeeds"]
    for i in range(rows):
        c = [""] * 14
        c[0] = "" if nxt(4) == 0 else f"r{i}"
        c[2] = f"ROW {i}"
        kind = i % 9
        if kind <= 2:
            c[1] = "valtor-point.toml"
            c[3] = str(1 + nxt(1000))
            c[4] = f"{5 + nxt(150)}.5"
            if nxt(2):
                c[5] = str(10 + nxt(40))
            if nxt(3) == 0:
                c[6], c[7], c[8] = "3", str(1 + nxt(6)), str(1 + nxt(5))
            elif nxt(2):
                c[6], c[7] = "2", str(1 + nxt(6))
        elif kind == 3:
            c[1] = "valtor-area.toml"
            c[3] = f"{1 + nxt(100)}e-1"
        elif kind == 4:
            c[1] = "valtor-flare-complex.toml"
            c[3] = str(1 + nxt(50))
        elif kind == 5:  # now and then a mass the model stops on
            c[1] = "puff-vessel.toml"
            c[9] = "3e38" if nxt(5) == 0 else str(100 + nxt(10000))
            c[10] = str(1 + nxt(5))
        elif kind == 6:
            c[1] = "ktl-vent.toml"
            c[11] = f"{1 + nxt(10)}.25"
            c[12] = str(5 + nxt(50))
            c[13] = "1;2;3" if nxt(2) else "2 4 6 8"
        elif kind == 7:  # fails the checks
            c[1] = "valtor-point.toml"
            c[3] = "-5" if nxt(2) else "ten"
            if nxt(2):
                c[11] = "1"
        else:  # a class and a speed, possibly beyond the model's range
            c[1] = "valtor-point.toml"
            c[6], c[7], c[8] = "3", str(1 + nxt(6)), str(1 + nxt(30))
        out.append(",".join(f'"{v}"' if any(ch in v for ch in ',"\r\n') else v for v in c))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
