#!/usr/bin/env python3
# Plays scripted sessions in the game's window and saves a screenshot of every screen: the
# boot, the notification prompt, the category screen, a level in play, the victory (and after
# the double video), the failure, the advert, the shop, the store's dialog, the special deal,
# the rating and feedback panels, an in-app message, and the error popup of a level whose
# pictures cannot be loaded. Run under a display (xvfb-run -a) from the repository:
#   python3 tools/qa/screenshots.py BUILD_DIR OUT_DIR [LANGUAGE]
# LANGUAGE is "English" (the default) or "French". It starts the dev server on a free port and
# the game pointed at it, and stops both.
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


def start_devserver(build, work):
    """Starts the dev server on a free port with the build's content; returns it and its address."""
    port_file = os.path.join(work, "port")
    server = subprocess.Popen([os.path.join(build, "tavrin-devserver"), "--port", "0", "--port-file", port_file,
                               "--content", os.path.join(build, "content", "pictures"),
                               "--db", os.path.join(work, "db.sqlite")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.exists(port_file) and open(port_file).read().endswith("\n"):
            break
        time.sleep(0.05)
    return server, "http://127.0.0.1:" + open(port_file).read().strip()


def stop(procs):
    for p in procs:
        if p and p.poll() is None:
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()


def start_game(build, work, name, base, language, extra=()):
    driver_port = free_port()
    data = os.path.join(work, name)
    args = [os.path.join(build, "tavrin"), "--driver-port", str(driver_port), "--assets", os.path.join(build, "assets"),
            "--data-dir", data, "--set", "content_base_url=" + base, "--set", "tracking_base_url=" + base,
            "--set", "geo_base_url=" + base, "--set", "language=" + language, "--set", "ads_ready_delay=0"]
    for e in extra:
        args += ["--set", e]
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return proc, Game(driver_port, os.path.join(data, "driver_token"))


PICTURE = "CanvasGame(Clone)/Safe/Mask1/Image1"
VICTORY = "CanvasGameOver(Clone)/PopupVictory/"


def wait_level(g):
    for _ in range(300):
        if g.visible(PICTURE) and not g.visible("LoadingScreen"):
            break
        g.cmd(cmd="settle", timeout=2)
    g.cmd(cmd="step", frames=5)


def win(g):
    markers = [c for c in g.find(PICTURE)["children"] if c == "PointButton(Clone)"]
    for k in range(len(markers)):
        g.cmd(cmd="tap", path=PICTURE + "/PointButton(Clone)" + ("[%d]" % k if k else ""))
    g.cmd(cmd="step", frames=40)


def play(g, shot):
    """The main session: every screen a player meets in the first minutes."""
    g.cmd(cmd="step", frames=6)
    shot("boot")
    g.cmd(cmd="step", frames=80)
    if g.visible("PushPermission/Panel"):
        shot("permission")
        g.cmd(cmd="tap", path="PushPermission/Panel/Deny")
    g.cmd(cmd="step", frames=30)
    shot("category_screen")

    g.cmd(cmd="push", show="fail_streak_hints")
    g.cmd(cmd="step", frames=30)
    shot("inapp")
    g.cmd(cmd="tap", path="InAppMessage/Panel/Close")

    g.cmd(cmd="tap", path="CategoryScreen/Safe/Header/ShopButton")
    g.cmd(cmd="step", frames=30)
    shot("shop")
    g.cmd(cmd="tap", path="Shop/Safe/Scroll View/Viewport/Content/10KeysButton")
    g.cmd(cmd="step", frames=20)
    shot("store_dialog")
    g.cmd(cmd="tap", path="StoreDialog/Cancel")
    g.cmd(cmd="tap", path="Shop/Safe/BackButton")  # the first closing offers the special deal
    g.cmd(cmd="advance", seconds=2)
    if g.visible("SpecialDeal/Popup"):
        shot("special_deal")
        g.cmd(cmd="tap", path="SpecialDeal/Popup/Close")

    g.cmd(cmd="tap", path="CategoryScreen/Safe/Scroll View/Viewport/Content/1")
    wait_level(g)
    g.cmd(cmd="tap", path=PICTURE + "/PointButton(Clone)")
    g.cmd(cmd="tap", path="CanvasGame(Clone)/Safe/Mask2/Image2/PointButton(Clone)[1]")
    r = g.find(PICTURE)["rect"]
    g.cmd(cmd="tap", x=r[0] + r[2] * 0.04, y=r[1] + r[3] * 0.96)  # a corner: a wrong tap
    g.cmd(cmd="step", frames=20)
    shot("level_in_play")
    win(g)
    shot("victory")
    g.cmd(cmd="tap", path=VICTORY + "DoubleButton")
    g.cmd(cmd="step", frames=20)
    shot("advert")
    g.cmd(cmd="advance", seconds=6)
    g.cmd(cmd="tap", path="Advert/Close")
    g.cmd(cmd="step", frames=20)
    shot("victory_doubled")

    g.cmd(cmd="tap", path=VICTORY + "NextButton")
    wait_level(g)
    g.cmd(cmd="advance", seconds=122)
    g.cmd(cmd="step", frames=30)
    shot("failure")
    g.cmd(cmd="tap", path="CanvasGameOver(Clone)/PopupFailed/RetryButton")
    for on in ("NextButton", "MenuButton"):  # after the third finished level: the rating prompt
        wait_level(g)
        win(g)
        g.cmd(cmd="tap", path=VICTORY + on)
    g.cmd(cmd="step", frames=30)
    if g.visible("CategoryScreen/RatePanel/Box"):
        shot("rating")
        g.cmd(cmd="tap", path="CategoryScreen/RatePanel/Box/NoButton")
        g.cmd(cmd="step", frames=20)
        g.cmd(cmd="type", path="CategoryScreen/FeedbackPanel/Box/Field",
              text="The pictures are lovely, but the third level's last difference was very hard to find on my phone.")
        g.cmd(cmd="step", frames=20)
        shot("rating_feedback")


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    build, out = sys.argv[1], sys.argv[2]
    language = sys.argv[3] if len(sys.argv) == 4 else "English"
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tavrin-shots-")
    procs = []
    try:
        server, base = start_devserver(build, work)
        procs.append(server)

        def shooter(g):
            def shot(name):
                g.cmd(cmd="screenshot", file=os.path.join(out, name + ".png"))
                print("  " + name)
            return shot

        game, g = start_game(build, work, "main", base, language)
        procs.append(game)
        play(g, shooter(g))
        g.cmd(cmd="quit")
        game.wait(timeout=20)

        # A level whose pictures cannot come: a server that takes connections and never
        # answers, so the picture download times out and the error popup shows.
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(16)
        mute = "http://127.0.0.1:%d" % silent.getsockname()[1]
        game, g = start_game(build, work, "offline", mute, language, ["push_screens=0"])
        procs.append(game)
        g.cmd(cmd="step", frames=90)
        g.cmd(cmd="tap", path="CategoryScreen/Safe/Scroll View/Viewport/Content/1")
        for _ in range(40):
            if g.visible("ErrorLoadPopup/Popup"):
                break
            g.cmd(cmd="advance", seconds=0.5)
        g.cmd(cmd="step", frames=30)
        shooter(g)("error_popup")
        g.cmd(cmd="quit")
        game.wait(timeout=20)
        silent.close()
        print("screenshots written to " + out)
    finally:
        stop(procs)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
