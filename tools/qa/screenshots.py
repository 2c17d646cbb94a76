#!/usr/bin/env python3
# Plays a short scripted session in the game's window and saves screenshots of the main
# screens: the category screen, a level in play with found and wrong marks, the victory and
# failure popups. Run under a display (xvfb-run -a) from the repository:
#   python3 tools/qa/screenshots.py BUILD_DIR OUT_DIR
# It starts the dev server on a free port and the game pointed at it, and stops both.
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Game:
    def __init__(self, port, token_file):
        deadline = time.monotonic() + 30
        while True:
            try:
                self.conn = socket.create_connection(("127.0.0.1", port), timeout=2)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise SystemExit("the game's driver port did not open")
                time.sleep(0.1)
        self.conn.settimeout(120)
        self.stream = self.conn.makefile("rwb")
        # The game writes a new token for each run when its port opens; the port takes
        # nothing else first.
        with open(token_file) as f:
            self.cmd(cmd="hello", token=f.read().strip())

    def cmd(self, **command):
        self.stream.write(json.dumps(command).encode() + b"\n")
        self.stream.flush()
        answer = json.loads(self.stream.readline())
        if not answer.get("ok"):
            raise SystemExit("driver: %s -> %s" % (command, answer))
        return answer

    def find(self, path):
        return self.cmd(cmd="find", path=path)

    def visible(self, path):
        a = self.find(path)
        return a["found"] and a["visible"]


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    build, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tavrin-shots-")
    server = game = None
    try:
        port_file = os.path.join(work, "port")
        server = subprocess.Popen([os.path.join(build, "tavrin-devserver"), "--port", "0", "--port-file", port_file,
                                   "--content", os.path.join(build, "content", "pictures"),
                                   "--db", os.path.join(work, "db.sqlite")],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            if os.path.exists(port_file) and open(port_file).read().endswith("\n"):
                break
            time.sleep(0.05)
        base = "http://127.0.0.1:" + open(port_file).read().strip()
        driver_port = free_port()
        game = subprocess.Popen([os.path.join(build, "tavrin"), "--driver-port", str(driver_port),
                                 "--assets", os.path.join(build, "assets"), "--data-dir", os.path.join(work, "data"),
                                 "--set", "content_base_url=" + base, "--set", "tracking_base_url=" + base,
                                 "--set", "geo_base_url=" + base, "--set", "push_screens=0"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        g = Game(driver_port, os.path.join(work, "data", "driver_token"))
        g.cmd(cmd="step", frames=80)
        g.cmd(cmd="screenshot", file=os.path.join(out, "category_screen.png"))

        g.cmd(cmd="tap", path="CategoryScreen/Safe/Scroll View/Viewport/Content/1")
        for _ in range(300):
            if not g.visible("LoadingScreen") and g.visible("CanvasGame(Clone)/Safe/Mask1/Image1"):
                break
            g.cmd(cmd="settle", timeout=2)
        g.cmd(cmd="step", frames=5)
        picture = "CanvasGame(Clone)/Safe/Mask1/Image1"
        g.cmd(cmd="tap", path=picture + "/PointButton(Clone)")
        g.cmd(cmd="tap", path="CanvasGame(Clone)/Safe/Mask2/Image2/PointButton(Clone)[1]")
        r = g.find(picture)["rect"]
        g.cmd(cmd="tap", x=r[0] + r[2] * 0.04, y=r[1] + r[3] * 0.96)  # a corner: a wrong tap
        g.cmd(cmd="step", frames=20)
        g.cmd(cmd="screenshot", file=os.path.join(out, "level_in_play.png"))

        children = g.find(picture)["children"]
        markers = [c for c in children if c == "PointButton(Clone)"]
        for k in range(len(markers)):
            g.cmd(cmd="tap", path=picture + "/PointButton(Clone)" + ("[%d]" % k if k else ""))
        g.cmd(cmd="step", frames=40)
        g.cmd(cmd="screenshot", file=os.path.join(out, "victory.png"))

        g.cmd(cmd="tap", path="CanvasGameOver(Clone)/PopupVictory/NextButton")
        for _ in range(300):
            if g.visible("CanvasGame(Clone)/Safe/Mask1/Image1") and not g.visible("LoadingScreen"):
                break
            g.cmd(cmd="settle", timeout=2)
        g.cmd(cmd="advance", seconds=122)
        g.cmd(cmd="step", frames=30)
        g.cmd(cmd="screenshot", file=os.path.join(out, "failure.png"))
        g.cmd(cmd="quit")
        game.wait(timeout=20)
        print("screenshots written to " + out)
    finally:
        for p in (game, server):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
