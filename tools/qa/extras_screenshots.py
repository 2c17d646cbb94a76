#!/usr/bin/env python3
# Screenshots of the player's extras in the game's window: the settings panel, a level zoomed
# in with a find and a wrong mark, and the answers after a loss with the popup set aside.
# Run under a display (xvfb-run -a) from the repository:
#   python3 tools/qa/extras_screenshots.py BUILD_DIR OUT_DIR
# It starts the dev server and the game like screenshots.py, and stops both.
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screenshots import Game, free_port  # noqa: E402


def centre(rect):
    return [rect[0] + rect[2] / 2, rect[1] + rect[3] / 2]


def wait_level(g):
    for _ in range(300):
        if not g.visible("LoadingScreen") and g.visible("CanvasGame(Clone)/Safe/Mask1/Image1"):
            return
        g.cmd(cmd="settle", timeout=2)
    raise SystemExit("the level did not open")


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
        g.cmd(cmd="tap", path="CategoryScreen/Safe/Header/SettingsButton")
        g.cmd(cmd="step", frames=20)
        g.cmd(cmd="screenshot", file=os.path.join(out, "settings_panel.png"))
        g.cmd(cmd="tap", path="CategoryScreen/SettingsPanel/Box/CloseButton")

        g.cmd(cmd="tap", path="CategoryScreen/Safe/Scroll View/Viewport/Content/1")
        wait_level(g)
        g.cmd(cmd="step", frames=5)
        picture = "CanvasGame(Clone)/Safe/Mask1/Image1"
        place = centre(g.find(picture + "/PointButton(Clone)")["rect"])
        g.cmd(cmd="pinch", center=place, scale=2.5, frames=10)
        g.cmd(cmd="drag", **{"from": [place[0] + 30, place[1] + 30], "to": [place[0] + 90, place[1] + 60], "frames": 8})
        g.cmd(cmd="tap", path=picture + "/PointButton(Clone)")
        mask = g.find("CanvasGame(Clone)/Safe/Mask1")["rect"]
        g.cmd(cmd="tap", x=mask[0] + mask[2] * 0.85, y=mask[1] + mask[3] * 0.8)  # a wrong tap
        g.cmd(cmd="step", frames=20)
        g.cmd(cmd="screenshot", file=os.path.join(out, "zoomed_level.png"))

        g.cmd(cmd="advance", seconds=122)
        g.cmd(cmd="step", frames=30)
        g.cmd(cmd="tap", path="CanvasGameOver(Clone)/PopupFailed/ShowDifferencesButton")
        g.cmd(cmd="step", frames=20)
        g.cmd(cmd="screenshot", file=os.path.join(out, "answers_after_loss.png"))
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
