#!/usr/bin/env python3
"""Figures of the real window in a virtual X server (Xvfb), against a real server on loopback:

- start-up to the first window: from launching the game to its first drawn frame (the first
  line of its screen trace), the median of a few starts;
- the idle share of a core: the game's CPU time over a stretch of seconds in which nothing
  happens, on the sign-in screen, on the main menu of a signed-in player (the same player
  signed in again, so no tutorial and no calendar are in the way) and in the scratch lobby.

Prints figures; fails on none (it fails only when the game cannot be brought to a screen).

Usage: figures.py BUILD_DIR [--seconds S] [--starts N]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

BUILD = sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("--") else "build/release"
SECONDS = 10.0
STARTS = 5
args = sys.argv[1:]
for i, a in enumerate(args):
    if a == "--seconds":
        SECONDS = float(args[i + 1])
    if a == "--starts":
        STARTS = int(args[i + 1])
procs = []
TICK = os.sysconf("SC_CLK_TCK")


def start(cmd, **kw):
    p = subprocess.Popen(cmd, **kw)
    procs.append(p)
    return p


def stop(p):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def free_display():
    for n in range(140, 240):
        if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
            continue
        p = start(["Xvfb", f":{n}", "-screen", "0", "720x1280x24", "-nolisten", "tcp", "-noreset"],
                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if p.poll() is not None:
                break
            if subprocess.run(["xdpyinfo", "-display", f":{n}"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return f":{n}"
            time.sleep(0.1)
        stop(p)
    raise SystemExit("no free X display")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    tmp = tempfile.mkdtemp(prefix="zestory-window-figures-")
    try:
        run(tmp)
    finally:
        for p in reversed(procs):
            stop(p)
        shutil.rmtree(tmp, ignore_errors=True)


def run(tmp):
    display = free_display()
    key = "window-figures-key"
    with open(os.path.join(tmp, "server.json"), "w") as f:
        json.dump({"api_key": key, "access_log": False}, f)
    with open(os.path.join(tmp, "game.json"), "w") as f:
        json.dump({"api_key": key, "openLinks": False}, f)
    out = os.path.join(tmp, "server.out")
    with open(out, "w") as so:
        start([os.path.join(BUILD, "server/zestory-server"), "--listen", "127.0.0.1:0", "--database",
               "sqlite:" + os.path.join(tmp, "server.db"), "--settings",
               os.path.join(tmp, "server.json")], stdout=so, stderr=subprocess.DEVNULL)
    address = None
    for _ in range(100):
        text = open(out).read()
        if text.startswith("listening on "):
            address = text.split()[2]
            break
        time.sleep(0.1)
    if not address:
        raise SystemExit("the server did not start")
    url = f"http://{address}/"
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy",
               XDG_DATA_HOME=os.path.join(tmp, "data"), XDG_CONFIG_HOME=os.path.join(tmp, "config"))
    env.pop("WAYLAND_DISPLAY", None)
    trace = os.path.join(tmp, "trace.jsonl")

    def launch():
        if os.path.exists(trace):
            os.remove(trace)
        t0 = time.monotonic()
        game = start([os.path.join(BUILD, "game/zestory"), "--settings",
                      os.path.join(tmp, "game.json"), "--server", url, "--trace", trace,
                      "--log", os.path.join(tmp, "game.log")], env=env,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return game, t0

    def state():
        try:
            with open(trace) as f:
                lines = f.read().splitlines()
            return json.loads(lines[-1]) if lines else {}
        except (OSError, ValueError):
            return {}

    def wait(game, what, pred, seconds=20):
        end = time.time() + seconds
        while time.time() < end:
            s = state()
            if s and pred(s):
                return s
            if game.poll() is not None:
                raise SystemExit("the game exited while waiting for " + what)
            time.sleep(0.02)
        raise SystemExit(f"{what} did not happen; last state: {json.dumps(state())}")

    def xdo(*a):
        return subprocess.run(["xdotool", *a], env=env, capture_output=True, text=True,
                              timeout=20).stdout.strip()

    def click(target):
        s = state()
        win = xdo("search", "--onlyvisible", "--name", "^Zestory").split()[-1]
        g = dict(l.split("=") for l in xdo("getwindowgeometry", "--shell", win).splitlines())
        w, h = int(g["WIDTH"]), int(g["HEIGHT"])
        scale = min(w / 1080, h / 1920)
        x, y = s["targets"][target]
        xdo("mousemove", "--window", win, str(int((w - 1080 * scale) / 2 + x * scale)),
            str(int((h - 1920 * scale) / 2 + y * scale)))
        xdo("click", "1")

    def idle_share(game, seconds):
        a = cpu_seconds(game.pid)
        time.sleep(seconds)
        return (cpu_seconds(game.pid) - a) / seconds

    print(f"load average at start: {loadavg()}")
    # Start-up: launch to the first frame drawn (the trace's first line).
    firsts = []
    for _ in range(STARTS):
        game, t0 = launch()
        while not os.path.exists(trace) or os.path.getsize(trace) == 0:
            if game.poll() is not None or time.monotonic() - t0 > 20:
                raise SystemExit("the game drew no first frame")
            time.sleep(0.002)
        firsts.append((time.monotonic() - t0) * 1000)
        wait(game, "the sign-in screen", lambda s: "FBLoginButton" in s.get("targets", {}) and
             "GameVersionCheck" not in s.get("shown", []))
        if len(firsts) < STARTS:
            stop(game)
    print("start-up to the first window: median %.0f ms (of %d starts: %s)" %
          (statistics.median(firsts), STARTS, ", ".join("%.0f" % f for f in firsts)))

    # The sign-in screen, idle.
    time.sleep(1.0)
    print("load average: %s" % loadavg())
    print("idle sign-in screen: %.1f %% of a core over %.0f s" %
          (100 * idle_share(game, SECONDS), SECONDS))

    # A first sign-in (its form), then the same player again without the tutorial.
    click("FBLoginButton")
    wait(game, "the first-sign-in form", lambda s: "AccountForm" in s.get("shown", []))
    for field, text in (("FirstName", "Ann"), ("LastName", "Lee"), ("Email", "ann@example.org")):
        click(field)
        xdo("type", "--delay", "10", text)
    click("OkButton")
    s = wait(game, "the signed-in player", lambda s: s.get("player", {}).get("id"))
    player = s["player"]["id"]
    wait(game, "the main menu", lambda s: "MainMenuScreen" in s.get("shown", []))
    body = urllib.parse.urlencode({"api_key": key, "update_tutorial_trigger": "true",
                                   "user_id": player}).encode()
    urllib.request.urlopen(url, body, timeout=5).read()
    stop(game)
    game, _ = launch()
    s = wait(game, "the main menu again", lambda s: "MainMenuScreen" in s.get("shown", []) and
             "TutorialTicket" not in s.get("shown", []))
    time.sleep(1.0)
    if "CalendarHolder" in state().get("shown", []) and "CloseWindowButton" in state()["targets"]:
        click("CloseWindowButton")
        wait(game, "the calendar closed", lambda s: "CalendarHolder" not in s.get("shown", []))
    time.sleep(1.5)
    print("load average: %s" % loadavg())
    print("idle main menu: %.1f %% of a core over %.0f s" % (100 * idle_share(game, SECONDS),
                                                             SECONDS))

    # The scratch lobby, idle.
    click("ScratchButton")
    wait(game, "the scratch lobby", lambda s: s.get("scene") == "Scratch" and
         "Ticket1" in s.get("targets", {}))
    time.sleep(1.5)
    print("load average: %s" % loadavg())
    print("idle scratch lobby: %.1f %% of a core over %.0f s" % (100 * idle_share(game, SECONDS),
                                                                 SECONDS))
    print(f"load average at end: {loadavg()}")


if __name__ == "__main__":
    main()
