#!/usr/bin/env python3
# Screenshots of the game in a window resized wide (1688 x 780 pixels: a phone turned, at two
# pixels a point): the category screen, a level in play with a find and a wrong tap (the window
# turned from portrait in the middle of it), zoomed in, paused, the victory, and the failure
# and its answers on the next level. Run under a display (xvfb-run -a) from the repository:
#   python3 tools/qa/landscape_screenshots.py BUILD_DIR OUT_DIR
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screenshots import start_devserver, start_game, stop, wait_level  # noqa: E402

GAME = "CanvasGame(Clone)/"
OVER = "CanvasGameOver(Clone)/"
WIDE = dict(width=1688, height=780)


def centre(rect):
    return [rect[0] + rect[2] / 2, rect[1] + rect[3] / 2]


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    build, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    shot = lambda g, name: g.cmd(cmd="screenshot", file=os.path.join(out, name + ".png"))
    work = tempfile.mkdtemp(prefix="tavrin-shots-")
    procs = []
    try:
        server, base = start_devserver(build, work)
        procs.append(server)
        game, g = start_game(build, work, "data", base, "English", ["push_screens=0"])
        procs.append(game)
        g.cmd(cmd="step", frames=80)
        g.cmd(cmd="screen", **WIDE)
        g.cmd(cmd="step", frames=20)
        shot(g, "landscape_category_screen")

        # A level begun in portrait, a place found, then the window turned wide.
        g.cmd(cmd="screen", width=540, height=960)
        g.cmd(cmd="tap", path="CategoryScreen/Safe/Scroll View/Viewport/Content/1")
        wait_level(g)
        picture, other = GAME + "Safe/Mask1/Image1", GAME + "Safe/Mask2/Image2"
        g.cmd(cmd="tap", path=picture + "/PointButton(Clone)")
        g.cmd(cmd="step", frames=30)
        g.cmd(cmd="screen", **WIDE)
        g.cmd(cmd="tap", path=other + "/PointButton(Clone)[1]")
        mask = g.find(GAME + "Safe/Mask2")["rect"]
        g.cmd(cmd="tap", x=mask[0] + mask[2] * 0.9, y=mask[1] + mask[3] * 0.85)  # a wrong tap
        g.cmd(cmd="step", frames=20)
        shot(g, "landscape_level")
        place = centre(g.find(other + "/PointButton(Clone)[2]")["rect"])
        g.cmd(cmd="pinch", center=place, scale=2, frames=10)
        g.cmd(cmd="step", frames=10)
        shot(g, "landscape_zoomed")
        g.cmd(cmd="tap", path=GAME + "Safe/Header/PauseButton")
        g.cmd(cmd="step", frames=10)
        shot(g, "landscape_pause")
        g.cmd(cmd="tap", path=GAME + "PauseOverlay/Box/ResumeButton")
        g.cmd(cmd="pinch", center=centre(g.find(GAME + "Safe/Mask2")["rect"]), scale=0.2, frames=10)  # back to 1x
        k = 0
        while g.find(picture + "/PointButton(Clone)" + ("[%d]" % k if k else ""))["found"]:
            g.cmd(cmd="tap", path=picture + "/PointButton(Clone)" + ("[%d]" % k if k else ""))
            k += 1
        g.cmd(cmd="step", frames=40)
        shot(g, "landscape_victory")

        g.cmd(cmd="tap", path=OVER + "PopupVictory/NextButton")
        g.cmd(cmd="step", frames=30)
        if g.visible("Advert/Skip"):  # the plain advert between levels, watched to its end
            g.cmd(cmd="advance", seconds=6)
            g.cmd(cmd="tap", path="Advert/Close")
        wait_level(g)
        g.cmd(cmd="advance", seconds=122)
        g.cmd(cmd="step", frames=30)
        shot(g, "landscape_failure")
        g.cmd(cmd="tap", path=OVER + "PopupFailed/ShowDifferencesButton")
        g.cmd(cmd="step", frames=20)
        shot(g, "landscape_answers")
        g.cmd(cmd="quit")
        game.wait(timeout=30)
    finally:
        stop(procs)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
