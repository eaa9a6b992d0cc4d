#!/usr/bin/env python3
"""Recomputes the golden outputs of the KTL end-to-end cases from their input
files alone and compares them byte for byte with expected/.

Written from the model's equations and page layouts, independently of the
C++ sources and of hand_check.py: every intermediate is rounded to single
precision, and every power, squares and cubes included, is the C library's
powf (the real power a single-precision program calls). A case is
checked when its expected/ holds graph.fil: graph.fil, the report (the named
file, the printer copy, or on the console the program's standard output with
its progress lines) and the progress lines on standard output; of a run that
fails at the report or at the marker, graph.fil and a report that was
written.

usage: recompute_goldens.py CASES_DIR [MM-DD-YYYY]
Exit status 0 when every checked file matches, 1 otherwise.
"""
import ctypes
import ctypes.util
import os
import re
import struct
import sys
from decimal import Decimal, ROUND_HALF_UP

_libm = ctypes.CDLL(ctypes.util.find_library("m") or "libm.so.6")
_libm.powf.restype = ctypes.c_float
_libm.powf.argtypes = [ctypes.c_float, ctypes.c_float]


def f(x):
    """Nearest single-precision value."""
    return struct.unpack("f", struct.pack("f", x))[0]


# A float operation done in double and rounded once is the float operation
# itself for + - * / (53 >= 2 * 24 + 2 bits).
def add(a, b): return f(a + b)
def sub(a, b): return f(a - b)
def div(a, b): return f(a / b)
def pw(a, b): return float(_libm.powf(a, b))


def mul(*xs):
    r = xs[0]
    for x in xs[1:]:
        r = f(r * x)
    return r


# ---- the input file ----------------------------------------------------
def read_input(path):
    lines = open(path, "rb").read().decode("latin-1").replace("\r", "").split("\n")
    title = lines[0]
    tokens = []  # (token, line index)
    for i, line in enumerate(lines[1:], start=1):
        tokens += [(t, i) for t in re.split(r"[ ,\t]+", line) if t]
    pos = [0]

    def num():
        t, line = tokens[pos[0]]
        pos[0] += 1
        return f(float(t)), line

    inp = {"title": title}
    for name in "Q VS D TS H VOL MWE MFLOW MWP DUR AVG OPT".split():
        inp[name] = num()[0]
    nw = num()[0]
    inp["U"] = [num()[0] for _ in range(int(nw))]
    nr = num()[0]
    inp["X"] = [num()[0] for _ in range(int(nr))]
    inp["TA"] = [num()[0] for _ in range(6)]
    inp["rural"], line = num()
    # The name without the blanks around it.
    inp["file"] = lines[line + 1].lstrip(" \t").split(",")[0].rstrip(" \t")
    return inp


# The run's own files, which the report must not overwrite.
RUN_FILES = {"KTLIN.DAT", "graph.fil", "ERROR.OUT", "ErMsg.Dat"}


def usable_report_name(name):
    return name != "" and all(" " <= c != "\x7f" for c in name) and os.path.normpath(name) not in RUN_FILES


# ---- the dense-gas computation -----------------------------------------
def compute(inp):
    U, X, TA = inp["U"], inp["X"], inp["TA"]
    D, H, VS, TS, Q = inp["D"], inp["H"], inp["VS"], inp["TS"], inp["Q"]
    MWE, MFLOW = inp["MWE"], inp["MFLOW"]
    nw, nk = len(U), len(X)
    g, air = f(9.8), f(352.534)
    r = {}

    fac = div(inp["DUR"], inp["AVG"])
    if inp["DUR"] > inp["AVG"]:
        fac = f(1.0)
        if inp["AVG"] < 60:
            fac = pw(div(f(60.0), inp["AVG"]), f(0.2))
    rhoE = mul(div(MWE, mul(TS, f(29.0))), air)
    c5000 = mul(div(inp["MWP"], f(0.024513947)), f(5000.0))
    rhoA = [div(air, t) for t in TA]
    excess = [div(sub(rhoE, ra), ra) for ra in rhoA]
    flag = [[0] * 6 for _ in range(nw)]
    if inp["rural"] == 0:
        p = [0.15, 0.15, 0.20, 0.25, 0.30, 0.30]
    else:
        p = [0.07, 0.07, 0.10, 0.15, 0.35, 0.55]
    p = [f(x) for x in p]
    fr = f(0.06)
    wind = lambda j, s: mul(U[j], pw(div(H, f(10.0)), p[s]))

    ri = [[0.0] * 6 for _ in range(nw)]
    for s in range(6):
        for j in range(nw):
            den = mul(pw(U[j], f(2.0)), pw(fr, f(2.0)), wind(j, s), rhoE, D)
            ri[j][s] = mul(div(excess[s], den), g, MFLOW)
            if ri[j][s] > 30.0:
                flag[j][s] = 1
    for j in range(nw):
        u = U[j]
        never = [u >= f(3.1), u >= f(5.1), False, False, u < 2.0 or u > 5.0, u >= f(3.1)]
        for s in range(6):
            if never[s]:
                flag[j][s] = 2
    neutral = all(flag[j][s] != 1 for j in range(nw) for s in range(6))

    rise = [[0.0] * 6 for _ in range(nw)]
    xt = [[0.0] * 6 for _ in range(nw)]
    ct = [[0.0] * 6 for _ in range(nw)]
    xe = [[0.0] * 6 for _ in range(nw)]
    if not neutral:
        for s in range(6):
            if excess[s] > 0:
                froude = mul(VS, pw(div(rhoE, mul(sub(rhoE, rhoA[s]), D, g)), f(0.5)))
                ratio = div(rhoE, rhoA[s])
                cap = mul(froude, D, f(2.96))
            for j in range(nw):
                if flag[j][s] != 1:
                    continue
                us = wind(j, s)
                vr = div(VS, us)
                dh = mul(pw(vr, f(0.333)), pw(ratio, f(0.333)), pw(froude, f(0.667)), D, f(1.32))
                dh = cap if dh > cap else dh
                T = TA[s]
                dil = mul(div(mul(pw(dh, f(1.85)), us, pw(D, f(0.15))), mul(T, MFLOW, f(52.5675))), MWE, f(298.0))
                mmw = div(add(mul(sub(dil, f(1.0)), f(28.96)), MWE), dil)
                mt = sub(T, mul(div(sub(T, TS), mul(dil, mmw)), MWE))
                if sub(div(mul(mmw, T), mul(mt, f(28.96))), f(1.0)) <= f(0.005):
                    flag[j][s] = 0
                    continue
                x1 = mul(div(pw(froude, f(2.0)), vr), D)
                c = mul(div(pw(add(mul(f(2.0), dh), H), f(-1.95)), mul(pw(D, f(0.05)), us)), Q, f(5.1e9))
                wf = mul(us, pw(div(rhoA[s], mul(sub(rhoE, rhoA[s]), D, g)), f(0.5)))
                q, h = div(dh, D), add(div(H, dh), f(2.0))
                phi = pw(mul(pw(q, f(3.0)), sub(pw(h, f(3.0)), f(1.0))), f(0.5))
                x = add(x1, mul(wf, pw(vr, f(-0.5)), phi, D, f(0.56)))
                rise[j][s], xt[j][s], ct[j][s] = dh, x, c
                xe[j][s] = mul(x, pw(div(c5000, c), f(-1.538)))

    rc = [[[0.0] * nk for _ in range(6)] for _ in range(nw)]
    best = [0.0, 0.0, -1, -1]  # conc, distance, j, s

    def raise_best(c, x, j, s):
        if c > best[0]:
            best[:] = [c, x, j, s]

    for s in range(6):
        for k in range(nk):
            for j in range(nw):
                if flag[j][s] != 1:
                    continue
                x, t, c = X[k], xt[j][s], ct[j][s]
                if k == 0 and x <= t:
                    raise_best(c, t, j, s)
                    continue
                if k > 0 and x < t:
                    continue
                xe[j][s] = max(xe[j][s], t)
                e = xe[j][s]
                if x >= e:
                    rc[j][s][k] = mul(c, pw(div(e, t), f(-0.65)), pw(div(x, e), f(-1.7)))
                else:
                    rc[j][s][k] = mul(c, pw(div(x, t), f(-0.65)))
                    if k != 0:
                        continue
                raise_best(rc[j][s][k], x, j, s)

    worst = []
    for k in range(nk):
        w = (0.0, U[0], 0)
        for j in range(nw):
            for s in range(6):
                if rc[j][s][k] >= w[0]:
                    w = (rc[j][s][k], U[j], s)
        worst.append(w)
    r.update(fac=fac, rhoE=rhoE, flag=flag, ri=ri, neutral=neutral, rise=rise, xt=xt, ct=ct, rc=rc,
             best=best, worst=worst)
    return r


# ---- number output -----------------------------------------------------
def free(x):
    """Blank or "-", seven significant digits, blank."""
    if x == 0:
        return " 0 "
    d = Decimal(abs(x))
    e = d.adjusted()
    m = d.scaleb(6 - e).quantize(Decimal(1), rounding=ROUND_HALF_UP)
    if m >= 10 ** 7:
        m, e = (m / 10).quantize(Decimal(1)), e + 1
    digits = str(int(m)).rstrip("0")
    n = len(digits)
    width = max(e + 1, n) if e >= 0 else -e - 1 + n
    if width <= 7:
        if e >= 0:
            body = digits[: e + 1].ljust(e + 1, "0") + ("." + digits[e + 1:] if n > e + 1 else "")
        else:
            body = "." + "0" * (-e - 1) + digits
    else:
        body = digits[0] + ("." + digits[1:] if n > 1 else "") + "E%s%02d" % ("-" if e < 0 else "+", abs(e))
    return ("-" if x < 0 else " ") + body + " "


def fixed(x, before, after):
    q = Decimal(x).quantize(Decimal(1).scaleb(-after), rounding=ROUND_HALF_UP)
    s = format(abs(q), "f")
    if before == 0 and s.startswith("0"):
        s = s[1:]
    return ("-" if x < 0 else "") + s


def exponent(x, before, after):
    lead, n = before - 1, before - 1 + after
    digits, e = "0" * n, 0
    if x != 0:
        d = Decimal(abs(x))
        e10 = d.adjusted()
        m = d.scaleb(n - 1 - e10).quantize(Decimal(1), rounding=ROUND_HALF_UP)
        if m >= 10 ** n:
            m, e10 = (m / 10).quantize(Decimal(1)), e10 + 1
        digits, e = str(int(m)), e10 + 1 - lead
    return ("-" if x < 0 else " ") + digits[:lead] + "." + digits[lead:] + "E%s%02d" % ("-" if e < 0 else "+", abs(e))


def using(template, *values):
    out, v, i, n = "", list(values), 0, len(template)
    while i < n:
        c = template[i]
        if c == "!":
            out += (v.pop(0) or " ")[0]
            i += 1
        elif c == "#" or (c == "." and template[i + 1:i + 2] == "#"):
            start, before, after = i, 0, 0
            while i < n and template[i] == "#":
                before, i = before + 1, i + 1
            if i < n and template[i] == ".":
                i += 1
                while i < n and template[i] == "#":
                    after, i = after + 1, i + 1
            if template[i:i + 4] == "^^^^":
                i += 4
                out += exponent(v.pop(0), before, after)
            else:
                s = fixed(v.pop(0), before, after)
                out += "%" + s if len(s) > i - start else s.rjust(i - start)
        else:
            out += c
            i += 1
    return out


# ---- the report --------------------------------------------------------
LETTERS = "ABCDEF"


def report(inp, r, date):
    """(report lines, progress and report lines in console order)"""
    console = inp["OPT"] == 0
    U, X = inp["U"], inp["X"]
    nw, nk = len(U), len(X)
    shown = ["%d %% Complete" % p for p in (10, 20, 30, 35, 45, 60, 65)]
    lines = []
    count = [0.0]
    rep = lambda c: mul(c, r["fac"])
    ppm = lambda c: mul(div(c, inp["MWP"]), f(0.0245))

    def put(*texts):
        for t in texts:
            lines.append(t)
            shown.append(t)

    def progress(t):
        shown.append(t)

    def pause():
        if console:
            put("", "", "                  Press any key to continue")
            count[0] = 0.0

    def counted(limit):
        count[0] += 1
        if count[0] > limit:
            pause()

    put(inp["title"] + "    " + date, " ", "                                Input Data", " ")
    put("Pollutant emission rate (kg/sec) = " + free(inp["Q"]),
        "Exit gas velocity (m/sec)= " + free(inp["VS"]),
        "Exit Temperature (K)= " + free(inp["TS"]),
        "Stack Height (m) = " + free(inp["H"]) + "    Diameter (m) = " + free(inp["D"]),
        "Pollutant Concentration (volume %) = " + free(inp["VOL"]),
        "Exhaust Gas Density (kg/m3) = " + free(r["rhoE"]),
        "Exhaust Gas Molecular Weight = " + free(inp["MWE"]),
        "Exhaust Gas Mass Flow Rate (kg/sec) = " + free(inp["MFLOW"]),
        "Pollutant Molecular Weight = " + free(inp["MWP"]),
        "Release duration (min) = " + free(inp["DUR"]) + " Av. Time (min) = " + free(inp["AVG"]))
    t = "Wind Speeds (m/sec) = "
    for j in range(1, nw):
        t += using("##.#   ", U[j - 1])
        if j == 5:
            put(t)
            t = " " * 22
    put(t + using("##.#", U[nw - 1]))
    if nk <= 1:
        put("Distance (m) = " + free(X[0]))
    else:
        t = "Distances (m) = "
        for k in range(1, nk + 1):
            if k % 7 == 0:
                put(t + free(X[k - 1]))
                t = "" if k == nk else " " * 16
            else:
                t += free(X[k - 1]) + "  "
        if nk % 7:
            put(t)
    put("Ambient Temperature (K) = " + "".join(free(x) for x in inp["TA"]))
    if inp["rural"] != 0:
        progress("70 % Complete")
        put("Rural Wind Speed Profile Exponents")
    else:
        put("Urban Wind Speed Profile Exponents")
    put("", "")

    stars = "*" * 61
    c, x, j, s = r["best"]
    put(stars, "***              SUMMARY OF KTL MODEL RESULTS             ***", stars, "")
    put("Maximum offsite concentration is " + free(rep(c)) + " ug/m3",
        "                or equivalently  " + free(ppm(rep(c))) + " ppm",
        "                 occurring at    " + free(x) + " m downwind ",
        "              when wind speed is " + free(U[j] if j >= 0 else 0.0) + " m/sec",
        "                and stability is  " + (LETTERS[s] if s >= 0 else ""))
    if console:
        put("")
    put("", stars, "***      REMEMBER TO INCLUDE BACKGROUND CONCENTRATIONS    ***", stars)

    put("", "", "*" * 23, "***  KTL DISTANCES  ***", "*" * 23, " " * 49,
        "Distance Concentration  Stability  Wind           ",
        "                          Class    Speed          ",
        "  (m)      (ug/m3)                (m/sec)      (ppm)  ", "-" * 54)
    for k in range(nk):
        wc, ww, ws = r["worst"][k]
        put(using("#####.#  #.#####^^^^        !     ###.#     #.####^^^^", X[k], rep(wc), LETTERS[ws], ww,
                  ppm(rep(wc))))
    put("")
    pause()

    put("", "", "", "          Dense Gas Behavior", " ", "           Stability  Class", " ",
        " Wind    A   B   C   D   E   F", "Speed")
    count[0] = 7.0
    for j in range(nw):
        put(using("###.#    #   #   #   #   #   #", U[j], *[float(v) for v in r["flag"][j]]))
        counted(20)
    progress("75 % Complete")
    put(" ", "(0=Non-Dense Behavior   1=Dense Gas Behavior", "     2=Combinations that cannot occur)", " ")
    pause()

    put("             Release Richardson Numbers", " ", "                   Stability Class", " ",
        "   Wind       A         B         C         D         E         F", "   Speed")
    count[0] = 6.0
    for j in range(nw):
        row = [f(999999.9) if v > 1000000.0 else v for v in r["ri"][j]]
        put(using("  ##.#    ######.#  ######.#  ######.#  ######.#  ######.#  ######.#", U[j], *row))
    progress("80 % Complete")
    if r["neutral"]:
        put("", "Treat as neutrally-buoyant for all stabilities and wind speeds")
        return lines, shown

    pause()
    put("", "", "", "             Dense Plume Trajectory", " " * 45,
        "Stability  Wind Plume Touchdown        Touchdown  ",
        "  Class   Speed  Rise  Distance      Concentration",
        "         (m/sec)  (m)     (m)      (ug/m3)     (ppm)    ")
    count[0] += 6
    for s in range(6):
        put("-" * 58)
        count[0] += 1
        for j in range(nw):
            if r["flag"][j][s] == 1:
                c = rep(r["ct"][j][s])
                put(using("    !     ###.#  ###.# ####.##   #.#####^^^^   #.#####^^^^", LETTERS[s], U[j],
                          r["rise"][j][s], r["xt"][j][s], c, ppm(c)))
                counted(19)
    progress("85 % Complete")
    pause()

    put("", "", " Concentrations at Specific Receptor Distances", " " * 49,
        "Stability  Wind Distance Concentration           ",
        "  Class   Speed                                  ",
        "         (m/sec)   (m)      (ug/m3)      (ppm)        ")
    count[0] = 6.0
    for s in range(6):
        put("-" * 50)
        count[0] += 1
        for k in range(nk):
            for j in range(nw):
                if r["rc"][j][s][k] != 0:
                    c = rep(r["rc"][j][s][k])
                    put(using("    !     ###.#  #####.#  #.#####^^^^   #.####^^^^", LETTERS[s], U[j], X[k], c,
                              ppm(c)))
                    counted(19)
            put("")
    progress("100 % Complete")
    return lines, shown


def graph(inp, r):
    rep = lambda c: mul(c, r["fac"])
    out = [inp["title"], free(float(len(inp["X"]))), free(inp["X"][0]), free(rep(r["best"][0])),
           free(r["best"][1])]
    for k, x in enumerate(inp["X"]):
        out += [free(rep(r["worst"][k][0])), free(x)]
    return out


def crlf(lines):
    return "".join(t + "\r\n" for t in lines).encode("latin-1")


def first_difference(expected, actual):
    e, a = expected.split(b"\n"), actual.split(b"\n")
    for n in range(max(len(e), len(a))):
        le = e[n] if n < len(e) else b"(end of file)"
        la = a[n] if n < len(a) else b"(end of file)"
        if le != la:
            return "line %d:\n  expected: %r\n  recomputed: %r" % (n + 1, le, la)
    return "files differ"


def check_case(folder, date):
    expected = os.path.join(folder, "expected")
    inp = read_input(os.path.join(folder, "KTLIN.DAT"))
    r = compute(inp)
    lines, shown = report(inp, r, date)
    files = {"graph.fil": crlf(graph(inp, r))}
    ends_normally = not os.path.exists(os.path.join(folder, "status"))
    if inp["OPT"] == 0:
        files["stdout"] = crlf(shown)
    elif inp["OPT"] != 2 or usable_report_name(inp["file"]):
        files["PRINTER.OUT" if inp["OPT"] != 2 else inp["file"]] = crlf(lines)
        if ends_normally:
            files["stdout"] = crlf(t for t in shown if t.endswith("% Complete"))
    if not ends_normally:
        # A run that fails at the report or the marker: graph.fil is complete,
        # and so is a report that was written.
        files = {n: d for n, d in files.items() if n != "stdout" and os.path.isfile(os.path.join(expected, n))}
    if not os.path.isfile(os.path.join(expected, "stdout")):
        files.pop("stdout", None)
    ok = True
    for name, data in files.items():
        if not os.path.isfile(os.path.join(expected, name)):
            print("%s: %s is not in expected/" % (os.path.basename(folder), name))
            ok = False
            continue
        want = open(os.path.join(expected, name), "rb").read()
        if want != data:
            ok = False
            print("%s: %s differs, %s" % (os.path.basename(folder), name, first_difference(want, data)))
    return ok


def main():
    cases = sys.argv[1]
    date = sys.argv[2] if len(sys.argv) > 2 else "03-04-2026"
    checked, ok = 0, True
    for name in sorted(os.listdir(cases)):
        folder = os.path.join(cases, name)
        if os.path.exists(os.path.join(folder, "expected", "graph.fil")) and \
                os.path.exists(os.path.join(folder, "KTLIN.DAT")):
            checked += 1
            ok = check_case(folder, date) and ok
    print("%d cases recomputed, %s" % (checked, "all match" if ok else "MISMATCH"))
    return 0 if ok and checked > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
