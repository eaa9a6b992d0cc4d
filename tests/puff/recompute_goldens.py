#!/usr/bin/env python3
"""Recomputes the golden outputs of the PUFF end-to-end cases from their case
files alone and compares them byte for byte with expected/.

Written from the model's formulas and page layouts, independently of the C++
sources: every intermediate is rounded to single precision and the powers,
exponentials and square roots are the C library's powf, expf and sqrtf (the
functions a single-precision program calls). Number editing follows the
editing rules of the reports, ties rounded away from zero. A case is checked
when its run succeeds (expected/ holds no ERROR.OUT): PUFF.OUT and GRAPH.FIL.

usage: recompute_goldens.py CASES_DIR
Exit status 0 when every checked file matches, 1 otherwise.
"""
import ctypes
import decimal
import os
import struct
import sys

libm = ctypes.CDLL("libm.so.6")
for n in ("powf", "expf", "sqrtf"):
    getattr(libm, n).restype = ctypes.c_float
libm.powf.argtypes = [ctypes.c_float, ctypes.c_float]
libm.expf.argtypes = [ctypes.c_float]
libm.sqrtf.argtypes = [ctypes.c_float]

def f(x): return struct.unpack('f', struct.pack('f', x))[0]
def mul(*a):
    r = f(a[0])
    for b in a[1:]: r = f(r * f(b))
    return r
def add(a, b): return f(f(a) + f(b))
def sub(a, b): return f(f(a) - f(b))
def div(a, b): return f(f(a) / f(b))
def pw(a, b): return libm.powf(f(a), f(b))
def ex(a): return libm.expf(f(a))
def sq(a): return libm.sqrtf(f(a))

COEF = {1: (0.14, 0.92, 0.53, 0.73), 2: (0.06, 0.92, 0.15, 0.70), 3: (0.02, 0.89, 0.05, 0.61)}
def puffsig(X, K):
    XM = mul(1000.0, X)
    A, B, C, D = COEF.get(K, COEF[1])
    return mul(A, pw(XM, B)), mul(C, pw(XM, D))

def tpow(T, n):
    # T**n as a product taken left to right
    return mul(*([T] * n))

def avgfac(Z):
    b1, b2, b3, b4, b5 = 0.319381530, -0.356563782, 1.781477937, -1.821255978, 1.330274429
    E = div(-mul(Z, Z), 2.0)
    PHI = ex(E) if E > -80.0 else 0.0
    T = div(1.0, add(1.0, mul(0.2316419, Z)))
    S = add(add(add(add(mul(b2, tpow(T, 2)), mul(b3, tpow(T, 3))), mul(b4, tpow(T, 4))),
                mul(b5, tpow(T, 5))), mul(b1, T))
    QN = mul(S, div(1.0, sq(6.28318)), PHI)
    P = sub(1.0, QN)
    return div(mul(sub(P, 0.5), 2.0), mul(Z, 0.797884))

def puffcon(Q, H, X, K, U, TS, SZ0, SR0, twopi=6.2831855):
    SY, SZ = puffsig(X, K)
    SZ = sq(add(mul(SZ, SZ), mul(SZ0, SZ0)))
    SY = sq(add(mul(SY, SY), mul(SR0, SR0)))
    A = mul(-mul(div(H, SZ), div(H, SZ)), 0.5)
    E = ex(A) if A > -80.0 else 0.0
    G = div(2.0, pw(twopi, 1.5))
    C = mul(div(mul(Q, G), mul(SY, SY, SZ)), E)
    return mul(C, avgfac(div(mul(TS, U), mul(SY, 2.0))))

def puffmix(Q, H, X, K, U, TS, SR0, ZMIX):
    SY, _ = puffsig(X, K)
    SY = sq(add(mul(SY, SY), mul(SR0, SR0)))
    C = div(mul(Q, 0.15915494), mul(mul(ZMIX, SY), SY))
    return mul(C, avgfac(div(mul(TS, U), mul(SY, 2.0))))

def peaksrch(Q, K, H, U, TS, SR0, SZ0):
    conc = lambda X: puffcon(Q, H, X, K, U, TS, SZ0, SR0, 6.28318)
    R, XP, C, X, DX = 1, 0.0, 0.0, f(0.01), f(0.01)
    while True:
        CP = C
        C = conc(X)
        if C < CP: break
        XP = X; X = add(X, DX)
        if R == 1 and X > f(0.192): R, X, DX = 2, f(0.2), f(0.1)
        elif R == 2 and X > f(3.92): R, X, DX = 3, 4.0, 1.0
        elif R == 3 and X > f(19.2): R, X, DX = 4, 20.0, 10.0
        elif R == 4 and X > 305.0: return 999.0, 99.0
    back = False
    while True:
        if DX <= f(0.001): return XP, CP
        DX = mul(0.1, DX); back = not back
        while True:
            XP = X
            nxt = sub(X, DX) if back else add(X, DX)
            CP = C
            if nxt <= 0.0: break   # a step to the source counts as a fall
            X = nxt
            C = conc(X)
            if C < CP: break

def choose(cands):
    best = max(c for c, x in cands)
    r = None
    for k, (c, x) in enumerate(cands):
        if c == best: r = (c, x, "UNS"[k])
    return r

UREF, ZREF, ZLIM = 1.0, 320.0, 256.0
TSTAB = [1.0, 60.0, 300.0, 900.0, 3600.0]
XTAB0 = [0.01, 0.03, 0.05, 0.07, 0.1, 0.5, 1.0, 3.0, 5.0, 7.0, 10.0, 30.0]

def summary(Q, HREL, SR0, SZ0, DMIN, ISEL):
    Q, HREL, SR0, SZ0, DMIN = map(f, (Q, HREL, SR0, SZ0, DMIN))
    H = 0.0 if HREL <= 1.0 else HREL
    t1 = []
    for TS in TSTAB:
        if H == 0.0:
            t1.append((puffcon(Q, 0.0, DMIN, 3, UREF, TS, SZ0, SR0), DMIN, 'S')); continue
        XP1, CP1 = peaksrch(Q, 1, H, UREF, TS, SR0, SZ0)
        if not DMIN > XP1: t1.append((CP1, XP1, 'U')); continue
        CU = puffcon(Q, H, DMIN, 1, UREF, TS, SZ0, SR0)
        XP2, CP2 = peaksrch(Q, 2, H, UREF, TS, SR0, SZ0)
        XP3, CP3 = peaksrch(Q, 3, H, UREF, TS, SR0, SZ0)
        if DMIN > XP2 and DMIN > XP3:
            c = [(puffcon(Q, H, DMIN, k, UREF, TS, SZ0, SR0), DMIN) for k in (1, 2, 3)]
        elif XP2 > DMIN and XP3 > DMIN:
            c = [(CU, DMIN), (CP2, XP2), (CP3, XP3)]
        else:
            c = [(CU, DMIN), (puffcon(Q, H, DMIN, 2, UREF, TS, SZ0, SR0), DMIN), (CP3, XP3)]
        t1.append(choose(c))
    t2 = []
    for TS in TSTAB:
        row = []
        for X in map(f, XTAB0):
            if H == 0.0:
                c = puffcon(Q, 0.0, X, 3, UREF, TS, SZ0, SR0); row.append((c, 'S' if c != 0.0 else ' ')); continue
            _, SZ = puffsig(X, 1)
            CU = puffcon(Q, H, X, 1, UREF, TS, SZ0, SR0) if SZ < ZLIM else puffmix(Q, H, X, 1, UREF, TS, SR0, ZREF)
            CN = puffcon(Q, H, X, 2, UREF, TS, SZ0, SR0)
            CS = puffcon(Q, H, X, 3, UREF, TS, SZ0, SR0)
            c, _, l = choose([(CU, X), (CN, X), (CS, X)])
            row.append((c, l if c != 0.0 else ' '))
        t2.append(row)
    return t1, t2

# ---- number editing, written from the editing rules
decimal.getcontext().prec = 200
def digits(v, d):
    """Mantissa digits (d significant, ties away from zero) and exponent e, v = 0.ddd * 10**e."""
    x = decimal.Decimal(abs(v))
    e = x.adjusted() + 1
    q = (x.scaleb(-e)).quantize(decimal.Decimal(1).scaleb(-d), rounding=decimal.ROUND_HALF_UP)
    if q >= 1: q = q / 10; e += 1; q = q.quantize(decimal.Decimal(1).scaleb(-d), rounding=decimal.ROUND_HALF_UP)
    return str(q)[2:].ljust(d, '0'), e

def E(v, w, d, scale=0):
    if v == 0.0: dg, e = '0' * (d + (1 if scale else 0)), 0
    else: dg, e = digits(v, d + (1 if scale else 0))
    if scale: body = dg[0] + '.' + dg[1:]; ex_ = e - 1
    else: body = '.' + dg; ex_ = e
    if v == 0.0: ex_ = 0
    sign = '-' if ex_ < 0 else '+'
    es = ('E%s%02d' % (sign, abs(ex_))) if abs(ex_) < 100 else ('%s%03d' % (sign, abs(ex_)))
    s = ('-' if v < 0 else '') + body + es
    return s.rjust(w) if len(s) <= w else '*' * w

def F(v, w, d):
    s = str(decimal.Decimal(abs(v)).quantize(decimal.Decimal(1).scaleb(-d), rounding=decimal.ROUND_HALF_UP))
    ip, fp = s.split('.') if d else (s, '')
    if ip == '0' and d: ip = ''
    s = ('-' if v < 0 and float(s) != 0 else '') + ip + '.' + fp
    return s.rjust(w) if len(s) <= w else '*' * w

def G(v, w, d):
    a = abs(v)
    if a == 0.0 or (0.1 <= a < 10 ** d):
        e = 0 if a < 1 else len(str(int(a)))  # integer digits of the value
        return F(v, w - 4, d - e) + '    '
    return E(v, w, d)

LABEL1 = ["INSTANTANEOUS ", "      1       ", "      5       ", "      15      ", "      60      "]
LABEL2 = ["INST.", "1    ", "5    ", "15   ", "60   "]

def at(line, col, text):
    line = line.ljust(col - 1)
    return line[:col - 1] + text + line[col - 1 + len(text):]

def pages(t1, t2, DMIN, ISEL):
    DMIN = f(DMIN)
    mark = ['*' if i + 1 == ISEL else ' ' for i in range(5)]
    out = ['', ' ' + '*' * 54, ' ***         SUMMARY OF PUFF MODEL RESULTS          ***', ' ' + '*' * 54, '',
           ' THE MAXIMUM CONCENTRATION AND THE DISTANCE',
           ' TO ' + 'MAXIMUM CONCENTRATION FOR DISTANCES BEYOND' + F(DMIN, 7, 3) + ' (KM). ', '', '']
    l = at(at(at(at('', 5, 'SAMPLING'), 25, 'MAXIMUM'), 45, 'DISTANCE TO'), 65, 'STABILITY'); out.append(l)
    l = at(at(at(at('', 5, 'TIME (MIN)'), 20, 'CONCENTRATION (G/M**3)'), 45, 'MAX. CONC. (KM)'), 65, 'CLASS'); out.append(l)
    out += ['', '']
    for i in range(5):
        c, x, L = t1[i]
        l = mark[i] + LABEL1[i]
        l = at(l, 25, E(c, 12, 3, 1)); l = at(l, 45, F(x, 8, 3)); l = at(l, 68, L)
        out.append(l)
    out += ['', ' ' + '*' * 54, ' **   REMEMBER TO INCLUDE BACKGROUND CONCENTRATIONS  **', ' ' + '*' * 54, '']
    p2 = ['', ' ' + '*' * 33, ' ***      PUFF DISTANCES       ***', ' ' + '*' * 33, '',
          ' THE MAXIMUM CONCENTRATION AS A FUNCTION OF' + ' DOWNWIND DISTANCE',
          ' AND THE CONDITIONS THAT PRODUCED THE MAXIMUM AT THAT' + ' DISTANCE.', '', '',
          ' MIXING HEIGHT (M)' + '  ' + F(320.0, 5, 0), ' WIND SPEED (M/SEC)' + '  ' + F(1.0, 5, 1), '']
    head = [' SAMPLING' + ' ' * 25 + 'DOWNWIND ' + 'DISTANCE (KM)',
            ' TIME (MIN)' + ' ' * 5 + 'MAXIMUM CONCENTRATION ' + '(G/M**3) AT THE DOWNWIND DISTANCE.',
            ' ' * 16 + '  STABILITY CLASS' + ' THAT PRODUCED THE MAX. LISTED BELOW']
    def rows(j0):
        r = []
        for i in range(5):
            r.append(mark[i] + LABEL2[i] + '   ' + ''.join(E(t2[i][j][0], 9, 3, 1) + ' ' for j in range(j0, j0 + 6)))
            r.append(' ' * 15 + ''.join(t2[i][j][1] + ' ' * 9 for j in range(j0, j0 + 6)))
        return r
    p2 += head + [' ' * 13 + '0.01' + ' ' * 6 + '0.03' + ' ' * 6 + '0.05' + ' ' * 6 + '0.07' + ' ' * 7 + '0.1' + ' ' * 7 + '0.5',
                  ' ' + '=' * 74] + rows(0) + ['', '', '', '']
    p2 += head + [' ' * 13 + '1.0' + ' ' * 7 + '3.0' + ' ' * 7 + '5.0' + ' ' * 7 + '7.0' + ' ' * 6 + '10.0' + ' ' * 6 + '30.0',
                  ' ' + '=' * 74] + rows(6)
    p2 += ['', ' STABILITY CLASSES', ' U = UNSTABLE', ' N = NEUTRAL', ' S = STABLE', '',
           ' * INDICATES AVERAGING TIME THAT WAS SELECTED ']
    return out + p2

def plot(t1, t2, DMIN, ISEL):
    DMIN = f(DMIN)
    c, x, _ = t1[ISEL - 1]
    xs = list(map(f, XTAB0)); cs = [t2[ISEL - 1][j][0] for j in range(12)]
    K = next((k for k in range(12) if xs[k] > x), 12)
    xs.insert(K, x); cs.insert(K, c)
    vals = [13.0, mul(DMIN, 1000.0), mul(c, 1.0E6), mul(x, 1000.0)]
    for k in range(13): vals += [mul(cs[k], 1.0E6), mul(xs[k], 1000.0)]
    return [G(v, 12, 4) for v in vals]


# ---- the case file
def read_cases(path):
    """The title and the values the last case hands to the summary, and the
    number of cases; None when the file asks for no summary."""
    lines = open(path, 'rb').read().decode('latin-1').split('\n')
    lines = [l[:-1] if l.endswith('\r') else l for l in lines]
    title = lines[0][:79].ljust(79)
    pos = [1]

    def group():
        # The numbers of one group: from the next line on, as many lines as
        # needed; what is left on its last line is dropped.
        words = []
        def more():
            while not words:
                if pos[0] >= len(lines): raise EOFError
                words.extend(w for w in lines[pos[0]].replace(',', ' ').split())
                pos[0] += 1
        def take():
            more()
            return words.pop(0)
        return take

    st = dict(Q=0.0, H=0.0, SR0=0.0, SZ0=0.0, ISEL=0, DMIN=0.0)
    ncases = 0
    while True:
        icase = int(group()())
        if icase >= 100: return None
        take = group()
        flags = [int(take()) for _ in range(4)]
        groups = {1: 'smr', 2: '', 3: 's', 4: 'm', 5: 'r', 6: 'mr'}.get(icase, 'smr')
        if 's' in groups:
            take = group()
            st['Q'], st['H'], st['SR0'], st['SZ0'] = (float(take()) for _ in range(4))
        if 'm' in groups:
            take = group()
            for _ in range(4): take()
        if 'r' in groups:
            take = group()
            for _ in range(3 * max(int(take()), 0)): take()
        if flags[2] == 1: group()()
        st['ISEL'] = int(group()())
        if flags[3] == 1: st['DMIN'] = float(group()())
        ncases += 1
        if flags[3] == 1:
            return title, ncases, st


def main():
    cases = sys.argv[1]
    checked = bad = 0
    for name in sorted(os.listdir(cases)):
        folder = os.path.join(cases, name)
        expected = os.path.join(folder, 'expected')
        if not os.path.isdir(expected) or os.path.exists(os.path.join(expected, 'ERROR.OUT')):
            continue
        run = read_cases(os.path.join(folder, 'IPUF.DAT'))
        if run is None:
            continue
        title, ncases, st = run
        dmin = max(f(st['DMIN']), f(0.01))
        t1, t2 = summary(st['Q'], st['H'], st['SR0'], st['SZ0'], dmin, st['ISEL'])
        report = ['', ' ' + title, ''] * ncases + pages(t1, t2, dmin, st['ISEL'])
        graph = [title] * ncases + plot(t1, t2, dmin, st['ISEL'])
        for fn, want_lines in (('PUFF.OUT', report), ('GRAPH.FIL', graph)):
            checked += 1
            want = ''.join(l + '\r\n' for l in want_lines).encode('latin-1')
            got = open(os.path.join(expected, fn), 'rb').read()
            if want == got:
                continue
            bad += 1
            w = want.decode('latin-1').split('\r\n')
            g = got.decode('latin-1').split('\r\n')
            n = next((i for i in range(min(len(w), len(g))) if w[i] != g[i]), min(len(w), len(g)))
            print('%s/%s line %d\n  recomputed: %r\n  golden:     %r' % (
                name, fn, n + 1, w[n] if n < len(w) else '(end)', g[n] if n < len(g) else '(end)'))
    print('%d files checked, %d differ' % (checked, bad))
    return 1 if bad or not checked else 0


if __name__ == '__main__':
    sys.exit(main())
