#!/usr/bin/env python3
# Screenshots of the player's extras in the game's window: the settings panel, the first-run
# help in the header, the pause, a level zoomed in with a find and a wrong mark, the answers
# after a loss with the popup set aside, the first victory with the stars' rule, the daily
# puzzle, a finished category's celebration and the thanks after feedback.
# Run under a display (xvfb-run -a) from the repository:
#   python3 tools/qa/extras_screenshots.py BUILD_DIR OUT_DIR [LANGUAGE]
# LANGUAGE is "English" (the default) or "French". It starts the dev server and the game like
# screenshots.py, and stops both.
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screenshots import start_devserver, start_game, stop, wait_level  # noqa: E402

GAME = "CanvasGame(Clone)/"
OVER = "CanvasGameOver(Clone)/"


def centre(rect):
    return [rect[0] + rect[2] / 2, rect[1] + rect[3] / 2]


def win_level(g):
    """Taps every place of the level in play; the victory popup follows."""
    picture = GAME + "Safe/Mask1/Image1"
    k = 0
    while True:
        marker = g.find(picture + "/PointButton(Clone)[%d]" % k)
        if not marker.get("found"):
            break
        g.cmd(cmd="tap", x=centre(marker["rect"])[0], y=centre(marker["rect"])[1])
        k += 1
    g.cmd(cmd="step", frames=40)


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    build, out = sys.argv[1], sys.argv[2]
    language = sys.argv[3] if len(sys.argv) == 4 else "English"
    os.makedirs(out, exist_ok=True)
    shot = lambda g, name: g.cmd(cmd="screenshot", file=os.path.join(out, name + ".png"))
    work = tempfile.mkdtemp(prefix="tavrin-shots-")
    procs = []
    try:
        server, base = start_devserver(build, work)
        procs.append(server)
        game, g = start_game(build, work, "data", base, language, ["push_screens=0"])
        procs.append(game)
        g.cmd(cmd="step", frames=80)
        g.cmd(cmd="tap", path="CategoryScreen/Safe/Header/SettingsButton")
        g.cmd(cmd="step", frames=20)
        shot(g, "settings_panel")
        g.cmd(cmd="tap", path="CategoryScreen/SettingsPanel/Box/CloseButton")

        # The first level ever: the help in the header, then the pause over it.
        g.cmd(cmd="tap", path="CategoryScreen/Safe/Scroll View/Viewport/Content/1")
        wait_level(g)
        g.cmd(cmd="step", frames=30)
        shot(g, "first_run_help")
        g.cmd(cmd="tap", path=GAME + "Safe/Header/PauseButton")
        g.cmd(cmd="step", frames=10)
        shot(g, "pause")
        g.cmd(cmd="tap", path=GAME + "PauseOverlay/Box/ResumeButton")

        picture = GAME + "Safe/Mask1/Image1"
        place = centre(g.find(picture + "/PointButton(Clone)")["rect"])
        g.cmd(cmd="pinch", center=place, scale=2.5, frames=10)
        g.cmd(cmd="drag", **{"from": [place[0] + 30, place[1] + 30], "to": [place[0] + 90, place[1] + 60], "frames": 8})
        g.cmd(cmd="tap", path=picture + "/PointButton(Clone)")
        mask = g.find(GAME + "Safe/Mask1")["rect"]
        g.cmd(cmd="tap", x=mask[0] + mask[2] * 0.85, y=mask[1] + mask[3] * 0.8)  # a wrong tap
        g.cmd(cmd="step", frames=20)
        shot(g, "zoomed_level")

        g.cmd(cmd="advance", seconds=122)
        g.cmd(cmd="step", frames=30)
        g.cmd(cmd="tap", path=OVER + "PopupFailed/ShowDifferencesButton")
        g.cmd(cmd="step", frames=20)
        shot(g, "answers_after_loss")
        g.cmd(cmd="tap", x=20, y=20)  # the popup comes back
        g.cmd(cmd="step", frames=30)
        g.cmd(cmd="tap", path=OVER + "PopupFailed/RetryButton")

        # Every level of the first category won in turn: the first victory tells the stars'
        # rule, the last one is celebrated.
        first = True
        while True:
            wait_level(g)
            win_level(g)
            if first:
                shot(g, "victory_first")
                first = False
            if g.visible(OVER + "CategoryComplete"):
                shot(g, "category_complete")
                g.cmd(cmd="tap", path=OVER + "CategoryComplete/Box/CloseButton")
                g.cmd(cmd="step", frames=10)
                g.cmd(cmd="tap", path=OVER + "PopupVictory/MenuButton")
                break
            g.cmd(cmd="tap", path=OVER + "PopupVictory/NextButton")
        g.cmd(cmd="step", frames=30)

        # Back on the menu the rating prompt is up: "Not really" leads to the feedback.
        if g.visible("CategoryScreen/RatePanel"):
            g.cmd(cmd="tap", path="CategoryScreen/RatePanel/Box/NoButton")
            g.cmd(cmd="step", frames=10)
        if g.visible("CategoryScreen/FeedbackPanel"):
            g.cmd(cmd="type", path="CategoryScreen/FeedbackPanel/Box/Field", text="More animals, please")
            g.cmd(cmd="tap", path="CategoryScreen/FeedbackPanel/Box/SendButton")
            g.cmd(cmd="step", frames=20)
            shot(g, "feedback_thanks")
        g.cmd(cmd="advance", seconds=4)

        g.cmd(cmd="tap", path="CategoryScreen/Safe/Header/DailyButton")
        g.cmd(cmd="step", frames=10)
        shot(g, "daily_puzzle_to_play")
        g.cmd(cmd="tap", path="CategoryScreen/DailyPanel/Box/PlayButton")
        wait_level(g)
        win_level(g)
        g.cmd(cmd="tap", path=OVER + "PopupVictory/MenuButton")
        g.cmd(cmd="step", frames=20)
        g.cmd(cmd="tap", path="CategoryScreen/Safe/Header/DailyButton")
        g.cmd(cmd="step", frames=10)
        shot(g, "daily_puzzle")
        g.cmd(cmd="quit")
        game.wait(timeout=20)
        print("screenshots written to " + out)
    finally:
        stop(procs)
        shutil.rmtree(work, ignore_errors=True)

if __name__ == "__main__":
    main()
