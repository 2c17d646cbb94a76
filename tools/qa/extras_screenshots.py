#!/usr/bin/env python3
# Screenshots of the player's extras in the game's window: the settings panel, a level zoomed
# in with a find and a wrong mark, and the answers after a loss with the popup set aside.
# Run under a display (xvfb-run -a) from the repository:
#   python3 tools/qa/extras_screenshots.py BUILD_DIR OUT_DIR
# It starts the dev server and the game like screenshots.py, and stops both.
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screenshots import start_devserver, start_game, stop, wait_level  # noqa: E402


def centre(rect):
    return [rect[0] + rect[2] / 2, rect[1] + rect[3] / 2]


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    build, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tavrin-shots-")
    procs = []
    try:
        server, base = start_devserver(build, work)
        procs.append(server)
        game, g = start_game(build, work, "data", base, "English", ["push_screens=0"])
        procs.append(game)
        g.cmd(cmd="step", frames=80)
        g.cmd(cmd="tap", path="CategoryScreen/Safe/Header/SettingsButton")
        g.cmd(cmd="step", frames=20)
        g.cmd(cmd="screenshot", file=os.path.join(out, "settings_panel.png"))
        g.cmd(cmd="tap", path="CategoryScreen/SettingsPanel/Box/CloseButton")

        g.cmd(cmd="tap", path="CategoryScreen/Safe/Scroll View/Viewport/Content/1")
        wait_level(g)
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
        stop(procs)
        shutil.rmtree(work, ignore_errors=True)

if __name__ == "__main__":
    main()
