#!/usr/bin/env python3
# Helpers for window_check.sh, standard library only: talk to the game's driver port, and
# read a PNG screenshot (zlib) to check that it is not blank and that regions are drawn.
#   window_check.py port                      print a free loopback port
#   window_check.py drive PORT PID TOKEN_FILE CMD...
#                                             say hello with the token the game wrote to
#                                             TOKEN_FILE, then send JSON commands, one answer each
#   window_check.py refused PORT              connections without the token (an HTTP request
#                                             asking to quit, a bare command) are closed unserved
#   window_check.py check PNG [--colours N] [REGION...]
# A REGION is X,Y,W,H followed by one of
#   =RRGGBB   nine pixels in ten are that colour (each channel within 16)
#   !RRGGBB   no pixel is that colour (within 16)
#   :drawn    nine pixels in ten are not the bare clear colour of an empty frame (within 3)
#   :varied   at least 8 distinct colours (text, sprites with soft edges)
import json
import os
import socket
import struct
import sys
import time
import zlib

CLEAR = (20, 23, 31)  # the frame's clear colour before anything is drawn
TOLERANCE = 16       # for expected colours
CLEAR_TOLERANCE = 3  # the bare clear colour, told apart from dark screens drawn over it


def fail(text):
    print("window_check: " + text, file=sys.stderr)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        print(s.getsockname()[1])


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


def drive(port, pid, token_file, commands):
    deadline = time.monotonic() + 20
    while True:
        if not alive(pid):
            fail("the game ended before its driver port opened")
        try:
            conn = socket.create_connection(("127.0.0.1", port), timeout=1)
            break
        except OSError:
            if time.monotonic() > deadline:
                fail("the driver port %d did not open within 20 s" % port)
            time.sleep(0.1)
    conn.settimeout(60)
    stream = conn.makefile("rwb")
    try:
        with open(token_file) as f:
            token = f.read().strip()
    except OSError as e:
        fail("cannot read the driver token: %s" % e)
    for command in [json.dumps({"cmd": "hello", "token": token})] + commands:
        stream.write(command.encode() + b"\n")
        stream.flush()
        try:
            line = stream.readline()
        except socket.timeout:
            fail("no answer within 60 s to " + command)
        if not line:
            fail("the game closed the driver connection at " + command)
        print(line.decode().strip())
        answer = json.loads(line)
        if not answer.get("ok"):
            fail("the game refused " + command + ": " + answer.get("error", "?"))
    conn.close()


def refused(port):
    attempts = {
        "an HTTP request": b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 15\r\n\r\n{\"cmd\":\"quit\"}\n",
        "a command without the hello": b'{"cmd":"quit"}\n',
    }
    for name, text in attempts.items():
        with socket.create_connection(("127.0.0.1", port), timeout=10) as conn:
            conn.sendall(text)
            got = b""
            try:
                while True:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    got += chunk
            except ConnectionResetError:
                pass
            except socket.timeout:
                fail("the driver port kept the connection of %s open" % name)
        if b'"ok":true' in got:
            fail("the driver port served %s: %r" % (name, got))
        print("refused %s: %r" % (name, got.decode(errors="replace").strip()))


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + " is not a PNG file")
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                fail("only 8-bit RGB or RGBA PNG files without interlacing are read")
            channels = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    pixels = [[tuple(r[x * channels:x * channels + 3]) for x in range(width)] for r in rows]
    return width, height, pixels


def near(p, q, tolerance=TOLERANCE):
    return all(abs(a - b) <= tolerance for a, b in zip(p, q))


def hex_colour(text):
    if len(text) != 6:
        fail("a colour is RRGGBB, not " + text)
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def check_region(region, width, height, pixels):
    for mark in ("=", "!", ":"):
        if mark in region:
            box, want = region.split(mark, 1)
            break
    else:
        fail("a region is X,Y,W,H=RRGGBB, X,Y,W,H!RRGGBB, X,Y,W,H:drawn or X,Y,W,H:varied")
    x, y, w, h = (int(v) for v in box.split(","))
    if w <= 0 or h <= 0 or x < 0 or y < 0 or x + w > width or y + h > height:
        fail("the region %s is not inside the %d x %d screenshot" % (box, width, height))
    area = [pixels[j][i] for j in range(y, y + h) for i in range(x, x + w)]
    if mark == "=":
        colour = hex_colour(want)
        share = sum(near(p, colour) for p in area) / len(area)
        ok = share >= 0.9
        detail = "%.0f%% of it is #%s" % (share * 100, want)
    elif mark == "!":
        colour = hex_colour(want)
        count = sum(near(p, colour) for p in area)
        ok = count == 0
        detail = "%d pixels of it are #%s" % (count, want)
    elif want == "drawn":
        share = sum(not near(p, CLEAR, CLEAR_TOLERANCE) for p in area) / len(area)
        ok = share >= 0.9
        detail = "%.0f%% of it is drawn over the clear colour" % (share * 100)
    elif want == "varied":
        count = len(set(area))
        ok = count >= 8
        detail = "it has %d distinct colours" % count
    else:
        fail("unknown region check :" + want)
    print("region %s: %s -> %s" % (region, detail, "ok" if ok else "FAILED"))
    return ok


def check(path, args):
    width, height, pixels = read_png(path)
    min_colours = 32
    regions = []
    i = 0
    while i < len(args):
        if args[i] == "--colours":
            min_colours = int(args[i + 1])
            i += 2
        else:
            regions.append(args[i])
            i += 1
    colours = len({p for row in pixels for p in row})
    print("%s: %d x %d, %d distinct colours" % (path, width, height, colours))
    ok = colours >= min_colours
    if not ok:
        print("the screenshot looks blank (fewer than %d colours)" % min_colours)
    for region in regions:
        ok = check_region(region, width, height, pixels) and ok
    if not ok:
        fail("the screenshot " + path + " failed its checks")


def main(argv):
    if len(argv) >= 1 and argv[0] == "port":
        free_port()
    elif len(argv) >= 4 and argv[0] == "drive":
        drive(int(argv[1]), int(argv[2]), argv[3], argv[4:])
    elif len(argv) == 2 and argv[0] == "refused":
        refused(int(argv[1]))
    elif len(argv) >= 2 and argv[0] == "check":
        check(argv[1], argv[2:])
    else:
        fail("usage: window_check.py port | drive PORT PID TOKEN_FILE CMD... | refused PORT | "
             "check PNG [--colours N] [REGION...]")


if __name__ == "__main__":
    main(sys.argv[1:])
