"""The worked example (examples/python/screen_inventory.py) runs and draws its figure."""

import os
import struct
import subprocess
import sys
import zlib

import matplotlib

matplotlib.use("Agg")
import matplotlib.image  # noqa: E402

from conftest import EXAMPLES  # noqa: E402


def png_chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG signature"
    at, chunks = 8, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        kind, body = data[at + 4 : at + 8], data[at + 8 : at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length : at + 12 + length])
        assert zlib.crc32(kind + body) == crc, f"bad CRC in {kind}"
        chunks.append((kind, body))
        at += 12 + length
    return chunks


def test_the_example_screens_the_inventory_and_draws_a_png(tmp_path):
    out = tmp_path / "screening.png"
    env = dict(os.environ, MPLBACKEND="Agg", MPLCONFIGDIR=str(tmp_path / "mpl"))
    p = subprocess.run(
        [sys.executable, str(EXAMPLES / "python" / "screen_inventory.py"), str(out)],
        cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120,
    )
    assert p.returncode == 0, p.stderr
    assert "12 sources, 4 above 250 ug/m3:" in p.stdout
    assert p.stdout.splitlines()[2].split()[:3] == ["dryer", "2451.38720", "simple_terrain"]

    chunks = png_chunks(out.read_bytes())
    assert chunks[0][0] == b"IHDR" and chunks[-1][0] == b"IEND"
    width, height = struct.unpack(">II", chunks[0][1][:8])
    assert (width, height) == (900, 550)
    image = matplotlib.image.imread(out)
    assert image.shape[:2] == (550, 900)
    # Something is drawn: more than a few colours on the white page.
    assert len({tuple(px) for px in image[::7, ::7, :3].reshape(-1, 3).round(2)}) > 20
