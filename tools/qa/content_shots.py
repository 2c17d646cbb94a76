#!/usr/bin/env python3
# Plays the sample content in the game's window as a player with keys would: buys keys in the
# shop (the simulated store), unlocks a category, wins its levels one after the other through
# the driver and saves a screenshot of chosen levels in play. Run under a display from the
# repository:
#   xvfb-run -a python3 tools/qa/content_shots.py BUILD_DIR OUT_DIR CATEGORY_ID:LEVEL_NUMBER...
# e.g. 6:26 8:15 saves village level 26 and scenery level 15 as OUT_DIR/category6_level26.png.
import os
import sys
import tempfile
import shutil

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import screenshots as qa  # noqa: E402

CONTENT = "CategoryScreen/Safe/Scroll View/Viewport/Content/"


def buy_keys(g, packs):
    g.cmd(cmd="tap", path="CategoryScreen/Safe/Header/ShopButton")
    g.cmd(cmd="step", frames=30)
    for _ in range(packs):
        g.cmd(cmd="store", next="complete")
        g.cmd(cmd="tap", path="Shop/Safe/Scroll View/Viewport/Content/50KeysButton")
        g.cmd(cmd="step", frames=30)
    g.cmd(cmd="tap", path="Shop/Safe/BackButton")
    g.cmd(cmd="advance", seconds=2)
    if g.visible("SpecialDeal/Popup"):
        g.cmd(cmd="tap", path="SpecialDeal/Popup/Close")
    g.cmd(cmd="step", frames=20)


def close_prompts(g):
    g.cmd(cmd="step", frames=60)  # a message comes in over a few frames
    if g.find("InAppMessage/Panel").get("active"):
        g.cmd(cmd="tap", path="InAppMessage/Panel/Close")
        g.cmd(cmd="step", frames=20)
    for path in ("CategoryScreen/RatePanel/Box/NoButton", "Advert/Close"):
        if g.visible(path):
            g.cmd(cmd="tap", path=path)
            g.cmd(cmd="step", frames=20)
    # After a "no" the feedback form asks for a text: leave it by its closing button.
    box = "CategoryScreen/FeedbackPanel/Box"
    if g.visible(box):
        for child in g.find(box)["children"] or []:
            if any(word in child for word in ("Close", "Cancel", "Later", "Back")):
                g.cmd(cmd="tap", path=box + "/" + child)
                g.cmd(cmd="step", frames=20)
                break


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__ if __doc__ else "usage: content_shots.py BUILD OUT CAT:LEVEL...")
    build, out = sys.argv[1], sys.argv[2]
    wanted = [tuple(int(x) for x in a.split(":")) for a in sys.argv[3:]]
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tavrin-content-shots-")
    procs = []
    try:
        server, base = qa.start_devserver(build, work)
        procs.append(server)
        game, g = qa.start_game(build, work, "player", base, "English")
        procs.append(game)
        g.cmd(cmd="step", frames=90)
        if g.visible("PushPermission/Panel"):
            g.cmd(cmd="tap", path="PushPermission/Panel/Deny")
        g.cmd(cmd="step", frames=30)
        buy_keys(g, 3)
        for category, number in wanted:
            row = CONTENT + str(category)
            close_prompts(g)
            g.cmd(cmd="reveal", path=row)
            g.cmd(cmd="tap", path=row)  # unlocks it (or does nothing when free)
            g.cmd(cmd="step", frames=20)
            close_prompts(g)  # a first unlock brings a message
            g.cmd(cmd="reveal", path=row)
            g.cmd(cmd="tap", path=row)
            close_prompts(g)
            for level in range(1, number + 1):
                qa.wait_level(g)
                if not g.visible(qa.PICTURE):
                    g.cmd(cmd="screenshot", file=os.path.join(out, "stuck.png"))
                    raise SystemExit("category %d: level %d did not open (see stuck.png)" % (category, level))
                if level == number:
                    g.cmd(cmd="step", frames=20)
                    name = os.path.join(out, "category%d_level%d.png" % (category, level))
                    g.cmd(cmd="screenshot", file=name)
                    print("  " + name)
                qa.win(g)
                g.cmd(cmd="tap", path=qa.VICTORY + ("MenuButton" if level == number else "NextButton"))
                g.cmd(cmd="step", frames=20)
                close_prompts(g)
                if g.visible("Advert/Close"):
                    g.cmd(cmd="advance", seconds=6)
                    g.cmd(cmd="tap", path="Advert/Close")
            g.cmd(cmd="step", frames=30)
            close_prompts(g)
    finally:
        qa.stop(procs)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
