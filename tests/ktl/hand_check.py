#!/usr/bin/env python3
"""Independent check of KTL's dense-gas numbers for one input.

Written from the model's equations alone, in plain Python with every
intermediate rounded to single precision, to derive the key values that the
unit tests and the golden reports are checked against. Not run by the build.

usage: hand_check.py KTLIN.DAT
"""
import math
import re
import struct
import sys


def f(x):
    """Round to the nearest single-precision value."""
    return struct.unpack("f", struct.pack("f", x))[0]


def mul(*xs):
    r = f(xs[0])
    for x in xs[1:]:
        r = f(r * f(x))
    return r


def div(a, b):
    return f(f(a) / f(b))


def pw(a, b):
    return f(math.pow(f(a), f(b)))


def read(path):
    text = open(path).read()
    lines = text.replace("\r", "").split("\n")
    title, rest = lines[0], "\n".join(lines[1:])
    toks = [t for t in re.split(r"[\s,]+", rest) if t]
    it = iter(toks)
    nxt = lambda: float(next(it))
    d = {}
    for name in "Q ev D Te H vol mw m pmw dur avg opt".split():
        d[name] = nxt()
    nw = int(nxt())
    d["ws"] = [nxt() for _ in range(nw)]
    nr = int(nxt())
    d["x"] = [nxt() for _ in range(nr)]
    d["T"] = [nxt() for _ in range(6)]
    d["rural"] = nxt()
    d["title"] = title
    return d


def run(d):
    g = f(9.8)
    exps = [0.07, 0.07, 0.10, 0.15, 0.35, 0.55] if d["rural"] else [0.15, 0.15, 0.20, 0.25, 0.30, 0.30]
    af = div(d["dur"], d["avg"])
    if d["dur"] > d["avg"]:
        af = 1.0
        if d["avg"] < 60:
            af = pw(div(60.0, d["avg"]), 0.2)
    rhoE = mul(div(d["mw"], mul(d["Te"], 29.0)), 352.534)
    c5000 = mul(div(d["pmw"], 0.024513947), 5000.0)
    print(f"averagingFactor {af:.7g}  exhaustDensity {rhoE:.7g}  conc5000 {c5000:.7g}")
    best = (0.0, 0, 0, 0.0)
    for s in range(6):
        T = d["T"][s]
        rhoA = div(352.534, T)
        de = div(f(rhoE - rhoA), rhoA)
        for j, u in enumerate(d["ws"]):
            sw = mul(u, pw(div(d["H"], 10.0), exps[s]))
            ri = mul(div(de, mul(pw(u, 2.0), pw(0.06, 2.0), sw, rhoE, d["D"])), g, d["m"])
            dense = ri > 30.0
            cls = "ABCDEF"[s]
            if (s == 0 and u >= 3.1) or (s == 1 and u >= 5.1) or (s == 4 and (u < 2.0 or u > 5.0)) or (s == 5 and u >= 3.1):
                dense = False
            print(f"{cls} u={u:g} richardson {ri:.7g} dense {dense}")
            if not dense or de <= 0:
                continue
            fr = mul(d["ev"], pw(div(rhoE, mul(f(rhoE - rhoA), d["D"], g)), 0.5))
            dr = div(rhoE, rhoA)
            mx = mul(fr, d["D"], 2.96)
            vr = div(d["ev"], sw)
            rise = mul(pw(vr, 0.333), pw(dr, 0.333), pw(fr, 0.667), d["D"], 1.32)
            dh = mx if rise > mx else rise
            dil = mul(div(mul(pw(dh, 1.85), sw, pw(d["D"], 0.15)), mul(T, d["m"], 52.5675)), d["mw"], 298.0)
            mmw = div(f(mul(f(dil - 1), 28.96) + d["mw"]), dil)
            mt = f(T - mul(div(f(T - d["Te"]), mul(dil, mmw)), d["mw"]))
            tex = f(div(mul(mmw, T), mul(mt, 28.96)) - 1)
            if tex <= 0.005:
                print(f"   touchdown excess {tex:.7g}: not dense at touchdown")
                continue
            rd = mul(div(pw(fr, 2.0), vr), d["D"])
            ct = mul(div(pw(f(mul(2.0, dh) + d["H"]), -1.95), mul(pw(d["D"], 0.05), sw)), d["Q"], 5.1e9)
            wf = mul(sw, pw(div(rhoA, mul(f(rhoE - rhoA), d["D"], g)), 0.5))
            phi = pw(mul(pw(div(dh, d["D"]), 3.0), f(pw(f(div(d["H"], dh) + 2.0), 3.0) - 1)), 0.5)
            xt = f(rd + mul(wf, pw(vr, -0.5), phi, d["D"], 0.56))
            xe = mul(xt, pw(div(c5000, ct), -1.538))
            xe = max(xe, xt)
            print(f"   rise {dh:.7g} dilution {dil:.7g} mixMw {mmw:.7g} mixT {mt:.7g} excess {tex:.7g}")
            print(f"   touchdown {xt:.7g} m  conc {mul(ct, af):.7g} ug/m3  ppm {mul(div(mul(ct, af), d['pmw']), 0.0245):.7g}  denseEnd {xe:.7g}")
            for k, x in enumerate(d["x"]):
                if k == 0 and x <= xt:
                    if ct > best[0]:
                        best = (ct, j + 1, s + 1, xt)
                    continue
                if k > 0 and x < xt:
                    continue
                if x >= xe:
                    c = mul(ct, pw(div(xe, xt), -0.65), pw(div(x, xe), -1.7))
                else:
                    c = mul(ct, pw(div(x, xt), -0.65))
                print(f"   receptor {x:g} m: {mul(c, af):.7g} ug/m3")
    print("maximum (before factor ordering caveat):", best, "reported", mul(best[0], af))


if __name__ == "__main__":
    run(read(sys.argv[1]))
