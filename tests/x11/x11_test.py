#!/usr/bin/env python3
"""The game in a real X server: a virtual one (Xvfb) on a free display, the real game
executable, real input events (xdotool) and a real server on loopback.

The server requires sessions: the test's own requests carry a session it opens with the
device key of the game's account file (a request without one is refused), and it reads the
game's sessions with `zestory-server admin sessions`.

Steps: the first screen; sign-in with the local kit (its first-sign-in form); the new
player's tutorial ticket scratched with the mouse, the calendar it opens and day 1 claimed
(the server's wallet has both); the main menu shows the name and the balances, and its
daily-reward button opens the calendar with nothing more to claim; the scratch lobby; a ticket scratched with the
mouse until its result shows; the server's wallet changed accordingly; Escape back to
the menu; a profile save the server refuses, back to the menu; log-out back to the sign-in
screen, which ends the game's session on the server; signed in again (a new session) with coins enough, a premium ticket bought through its question, and
the lobby's own button back to the menu. A screenshot of each step goes next to the log in
the output folder.

Usage: x11_test.py BUILD_DIR OUT_DIR

Other scripts here import it for its helpers: setup() names the build, the output folder
and the log; launch() starts the X server, a server and the game and returns the helpers
that drive them; sign_in() signs a new player in through the first-sign-in form.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import types
import urllib.error
import urllib.parse
import urllib.request

BUILD = OUT = LOG = None
procs = []


def setup(build, out, log_name="x11-test.log"):
    """The build to run, the folder for screenshots and logs, and the log's name there."""
    global BUILD, OUT, LOG
    BUILD, OUT = build, out
    os.makedirs(OUT, exist_ok=True)
    LOG = open(os.path.join(OUT, log_name), "w")


def log(msg):
    line = time.strftime("%H:%M:%S ") + msg
    print(line, flush=True)
    LOG.write(line + "\n")
    LOG.flush()


def fail(msg):
    log("FAIL: " + msg)
    raise SystemExit(1)


def start(args, env=None, **kw):
    p = subprocess.Popen(args, env=env, **kw)
    procs.append(p)
    return p


def stop_all():
    for p in reversed(procs):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


def free_display():
    """Starts Xvfb on the first free display from :40 on; returns (display, process)."""
    for n in range(40, 140):
        if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
            continue
        p = start(["Xvfb", f":{n}", "-screen", "0", "720x1280x24", "-nolisten", "tcp",
                   "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if p.poll() is not None:
                break  # someone took it meanwhile: the next one
            if subprocess.run(["xdpyinfo", "-display", f":{n}"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return f":{n}", p
            time.sleep(0.1)
        if p.poll() is None:
            p.terminate()
    fail("no free X display")


def main():
    setup(sys.argv[1], sys.argv[2])
    tmp = tempfile.mkdtemp(prefix="zestory-x11-")
    try:
        run(tmp)
    finally:
        stop_all()
        shutil.rmtree(tmp, ignore_errors=True)


def launch(tmp, server_settings=None, game_settings=None):
    """Xvfb, a server with `server_settings` over the test's own, and the game (with
    `game_settings` over its own) on its first screen; returns the helpers that drive them
    (and key, url, env, display, game)."""
    display, _ = free_display()
    log(f"Xvfb on {display}")
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy",
               XDG_DATA_HOME=os.path.join(tmp, "data"), XDG_CONFIG_HOME=os.path.join(tmp, "config"))
    env.pop("WAYLAND_DISPLAY", None)
    key = "x11-test-key"
    with open(os.path.join(tmp, "server.json"), "w") as f:
        # A short free-ticket period, so the new player's first free tickets come at once.
        json.dump({"api_key": key, "free_tickets_period_seconds": 3, "access_log": False,
                   **(server_settings or {})}, f)
    with open(os.path.join(tmp, "game.json"), "w") as f:
        json.dump({"api_key": key, "openLinks": False, **(game_settings or {})}, f)
    server_out = os.path.join(tmp, "server.out")
    with open(server_out, "w") as so, open(os.path.join(OUT, "server.log"), "w") as se:
        start([os.path.join(BUILD, "server/zestory-server"), "--listen", "127.0.0.1:0",
               "--admin-listen", "127.0.0.1:0",
               "--database", "sqlite:" + os.path.join(tmp, "server.db"), "--settings",
               os.path.join(tmp, "server.json")], stdout=so, stderr=se)
    address = None
    for _ in range(100):
        text = open(server_out).read()
        if text.startswith("listening on "):
            address = text.split()[2]
            break
        time.sleep(0.1)
    if not address:
        fail("the server did not start")
    url = f"http://{address}/"
    log("server on " + url)

    trace = os.path.join(OUT, "trace.jsonl")
    if os.path.exists(trace):
        os.remove(trace)
    game_log = open(os.path.join(OUT, "game.log"), "w")
    game = start([os.path.join(BUILD, "game/zestory"), "--settings", os.path.join(tmp, "game.json"),
                  "--server", url, "--trace", trace], env=env, stdout=game_log, stderr=game_log)

    def xdo(*args, check=True):
        r = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=20)
        if check and r.returncode != 0:
            fail("xdotool " + " ".join(args) + ": " + r.stderr.strip())
        return r.stdout.strip()

    # The game's window as it is now: SDL may replace the first window it mapped with another
    # when the renderer needs a different visual, so the id is looked up again whenever the one
    # held is gone.
    window_id = [None]

    def find_window():
        for _ in range(100):
            out = xdo("search", "--onlyvisible", "--name", "^Zestory", check=False)
            if out:
                window_id[0] = out.split()[-1]
                return window_id[0]
            if game.poll() is not None:
                fail("the game exited at start")
            time.sleep(0.1)
        fail("the game's window did not appear")

    def current_window():
        held = window_id[0]
        if held and subprocess.run(["xdotool", "getwindowname", held], env=env,
                                   capture_output=True, timeout=20).returncode == 0:
            return held
        return find_window()

    find_window()

    def state():
        try:
            with open(trace) as f:
                lines = f.read().splitlines()
            return json.loads(lines[-1]) if lines else {}
        except (OSError, ValueError):
            return {}

    def wait(what, pred, seconds=15):
        end = time.time() + seconds
        while time.time() < end:
            s = state()
            if s and pred(s):
                return s
            if game.poll() is not None:
                fail("the game exited while waiting for " + what)
            time.sleep(0.05)
        fail(f"{what} did not happen; last state: {json.dumps(state())}")

    shots = [0]

    def shot(name):
        shots[0] += 1
        path = os.path.join(OUT, f"{shots[0]:02d}-{name}.png")
        subprocess.run(["import", "-display", display, "-window", "root", path], check=True,
                       timeout=20)
        log("screenshot " + path)

    def to_window(p):
        geo = xdo("getwindowgeometry", "--shell", current_window())
        g = dict(line.split("=") for line in geo.splitlines())
        w, h = int(g["WIDTH"]), int(g["HEIGHT"])
        scale = min(w / 1080, h / 1920)
        return (int((w - 1080 * scale) / 2 + p[0] * scale), int((h - 1920 * scale) / 2 + p[1] * scale))

    def click(target):
        s = state()
        if target not in s.get("targets", {}):
            fail(f"no {target} on screen: {json.dumps(s)}")
        x, y = to_window(s["targets"][target])
        xdo("mousemove", "--window", current_window(), str(x), str(y))
        xdo("click", "1")
        log(f"clicked {target}")

    def shown(name):
        return lambda s: name in s.get("shown", [])

    def menu_agrees(s):
        p = s.get("player", {})
        dollars = p.get("dollars", 0)
        text = ("%.7g" % dollars) if dollars != int(dollars) else str(int(dollars))
        return s.get("coins", "").replace(" ", "") == str(p.get("coins")) and \
            s.get("dollars") == "$" + text

    def scratch(rect, done, first_shot=None):
        """Zig-zag strokes with the mouse over a rectangle until `done(state)`."""
        l, t, r, b = rect
        for stroke in range(4):
            if done(state()):
                break
            y = t + 10
            x0, y0 = to_window((l + 10, y))
            xdo("mousemove", "--window", current_window(), str(x0), str(y0))
            xdo("mousedown", "1")
            right = True
            while y < b - 10:
                x, yy = to_window((r - 10 if right else l + 10, y))
                xdo("mousemove", "--window", current_window(), str(x), str(yy))
                time.sleep(0.02)
                y += 36
                x, yy = to_window((r - 10 if right else l + 10, min(y, b - 10)))
                xdo("mousemove", "--window", current_window(), str(x), str(yy))
                time.sleep(0.02)
                right = not right
            xdo("mouseup", "1")
            time.sleep(0.5)
            if stroke == 0 and first_shot:
                shot(first_shot)

    sessions = {}  # player id -> the test's own session of that player (see probe_session)

    def ask(action, **fields):
        """The server's reply to one action, posted as the game posts it (with the test's
        session of the player, when it has one, after the action's own fields)."""
        if fields.get("user_id") in sessions and action not in ("get_session_challenge",
                                                               "open_session"):
            fields["session"] = sessions[fields["user_id"]]
        body = urllib.parse.urlencode({"api_key": key, action: "true", **fields}).encode()
        with urllib.request.urlopen(url, body, timeout=5) as r:
            return r.read().decode()

    def admin(*args):
        """`zestory-server admin` on this server's database: its output."""
        r = subprocess.run([os.path.join(BUILD, "server/zestory-server"), "admin", "--database",
                            "sqlite:" + os.path.join(tmp, "server.db"), *args],
                           capture_output=True, text=True, timeout=20)
        if r.returncode != 0:
            fail("admin " + " ".join(args) + ": " + r.stderr.strip())
        return r.stdout

    return types.SimpleNamespace(
        key=key, url=url, env=env, display=display, game=game, trace=trace, ask=ask, xdo=xdo,
        sessions=sessions, admin=admin, data=os.path.join(tmp, "data", "zestory"),
        current_window=current_window, state=state, wait=wait, shot=shot, to_window=to_window,
        click=click, shown=shown, menu_agrees=menu_agrees, scratch=scratch)


def probe_session(g, player, device="x11-probe"):
    """Opens a session of `player` for the test's own requests, on a device of its own,
    with the device key of the game's account file (as a copy of that file would)."""
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
    from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat
    with open(os.path.join(g.data, "account-facebook.json")) as f:
        account = json.load(f)
    if account.get("id") != player or len(account.get("deviceKey", "")) != 64:
        fail("the account file holds no device key of " + player)
    key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(account["deviceKey"]))
    public = key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw).hex()
    challenge = g.ask("get_session_challenge", user_id=player, device_id=device)
    signature = key.sign(f"zestory session\n{challenge}\n{player}\n{device}".encode()).hex()
    reply = g.ask("open_session", user_id=player, device_id=device, challenge=challenge,
                  signature=signature, public_key=public)
    token = reply.split(";")[0]
    if len(token) != 64:
        fail("no session for the test: " + reply)
    g.sessions[player] = token


def game_sessions(g, player):
    """The states ("live", "ended at T", "expired") of the game's own sessions of `player`."""
    out = []
    for line in g.admin("sessions", player).splitlines():
        if line.startswith("session ") and "device=x11-probe " not in line:
            out.append(line.split(" ", 6)[6])
    return out


def sign_in(g, names=("Ann", "Lee", "ann@example.org")):
    """From the first screen through the first-sign-in form of the local kit."""
    wait, shot, click, shown, xdo = g.wait, g.shot, g.click, g.shown, g.xdo
    # 1. The first screen: the version check passes and the sign-in screen waits.
    wait("the sign-in screen", lambda s: "LoginScreen" in s["shown"] and
         "GameVersionCheck" not in s["shown"] and "FBLoginButton" in s["targets"])
    time.sleep(0.3)
    shot("sign-in")

    # 2. Sign-in with the local kit: the first time it asks who the player is.
    click("FBLoginButton")
    wait("the first-sign-in form", shown("AccountForm"))
    for field, text in zip(("FirstName", "LastName", "Email"), names):
        click(field)
        xdo("type", "--delay", "20", text)
    time.sleep(0.3)
    shot("sign-in-form")
    click("OkButton")


def run(tmp):
    # The server checks who is playing: every request carries the session the game opened.
    g = launch(tmp, {"require_sessions": True})
    key, url, xdo, current_window, state, wait, shot, to_window, click, shown, menu_agrees, \
        scratch = g.key, g.url, g.xdo, g.current_window, g.state, g.wait, g.shot, \
        g.to_window, g.click, g.shown, g.menu_agrees, g.scratch
    sign_in(g)

    def wallet():
        parts = g.ask("get_user_data_scratch", user_id=player).split(";")
        return int(parts[0]), float(parts[1]), int(parts[2])

    def server_agrees(seconds=10):
        """Waits until the server's wallet is the one the game holds; returns both."""
        end = time.time() + seconds
        while True:
            expect = state()["player"]
            after = wallet()
            same = (after[0], after[2]) == (expect["coins"], expect["tickets"]) and \
                abs(after[1] - expect["dollars"]) < 1e-3
            if same or time.time() > end:
                return same, after, expect
            time.sleep(0.1)

    # 3. A new player meets the tutorial ticket over the menu and scratches it with the
    # mouse: it pays half a dollar, and when it closes the daily calendar opens.
    s = wait("the tutorial ticket", lambda s: "MainMenuScreen" in s["shown"] and
             "TutorialTicket" in s["shown"] and "tutorial_overlay" in s)
    player = s["player"]["id"]
    dollars_before = s["player"]["dollars"]
    # Knowing the player's id is not enough to ask for its wallet; the account's key is.
    try:
        g.ask("get_user_data_scratch", user_id=player)
        fail("the server answered a request without a session")
    except urllib.error.HTTPError as e:
        if e.code != 401 or e.read().decode() != "signed out: no session":
            fail(f"a request without a session got {e.code}")
    probe_session(g, player)
    if game_sessions(g, player) != ["live"]:
        fail("the game's session is not live: " + g.admin("sessions", player))
    time.sleep(0.5)
    shot("tutorial")
    scratch(s["tutorial_overlay"], lambda s: bool(s.get("tutorial_result")), "tutorial-scratched")
    s = wait("the tutorial's result", lambda s: s.get("tutorial_result") == "0.5 Dollar")
    shot("tutorial-won")
    if abs(s["player"]["dollars"] - dollars_before - 0.5) > 1e-4:
        fail(f"the tutorial paid {s['player']['dollars'] - dollars_before} dollars, not 0.5")
    s = wait("the calendar after the tutorial", lambda s: "CalendarHolder" in s["shown"] and
             "TutorialTicket" not in s["shown"] and "ClaimButton" in s["targets"])
    time.sleep(0.3)
    shot("calendar")

    # 4. Day 1 claimed: the reward panel says what came, and the server's wallet has it.
    coins_before = s["player"]["coins"]
    click("ClaimButton")
    s = wait("the reward panel", lambda s: "RewardPanel" in s["shown"] and s.get("reward"))
    log("reward: " + s["reward"])
    if s["reward"] != "You got 100 Coins!" or s["player"]["coins"] != coins_before + 100:
        fail("day 1 did not pay 100 coins: " + json.dumps(s))
    time.sleep(0.3)
    shot("reward")
    click("OkButton")
    wait("the calendar closed", lambda s: "CalendarHolder" not in s["shown"])
    same, after, expect = server_agrees()
    log(f"server wallet after the tutorial and day 1: {after}; the game holds {expect}")
    if not same:
        fail(f"the server's wallet {after} differs from the game's {expect}")

    # 5. The main menu with the player's name and balances (they agree with the player state).
    s = wait("the main menu", lambda s: "MainMenuScreen" in s["shown"] and s.get("name") == "Ann L."
             and "DailyRewardButton" in s["targets"])
    if not menu_agrees(s):
        fail("the menu's balances differ from the player state: " + json.dumps(s))
    log(f"signed in as {player}; menu shows {s['coins']} coins, {s['dollars']}")
    time.sleep(0.3)
    shot("main-menu")

    # The menu's daily-reward button opens the calendar again: nothing more to claim today.
    click("DailyRewardButton")
    s = wait("the calendar from the menu", lambda s: "CalendarHolder" in s["shown"])
    time.sleep(0.3)
    shot("calendar-later")
    if "ClaimButton" in s["targets"]:
        fail("the calendar offers a second claim on the same day")
    click("CloseWindowButton")
    wait("the calendar closed again", lambda s: "CalendarHolder" not in s["shown"])

    # 6. The scratch lobby; the new player's free tickets arrive.
    click("ScratchButton")
    s = wait("the scratch lobby with free tickets",
             lambda s: s["scene"] == "Scratch" and "Ticket1" in s["targets"] and
             s["player"]["tickets"] > 0, 30)
    time.sleep(1.0)
    s = state()
    shot("scratch-lobby")
    end = time.time() + 10
    while time.time() < end and wallet()[2] != s["player"]["tickets"]:
        time.sleep(0.1)
    before = wallet()
    log(f"server wallet before the play: {before}")

    # 7. A ticket scratched with the mouse until its result shows.
    click("Ticket1")
    s = wait("the ticket", lambda s: "overlay" in s)
    time.sleep(0.3)
    if "CloseButton" in state()["targets"]:
        click("CloseButton")  # the prize table of a first opening
        wait("the prize table put away", lambda s: "CloseButton" not in s["targets"])
    time.sleep(0.5)
    shot("ticket")
    scratch(state()["overlay"], lambda s: bool(s.get("result")), "scratched")
    s = wait("the ticket's result", lambda s: bool(s.get("result")))
    log("result: " + s["result"])
    shot("result")

    # 8. The server's wallet followed the play: the ticket taken and the prize added, as
    # the game holds them (the free-ticket timer may add its tickets meanwhile, too).
    same, after, expect = server_agrees()
    log(f"server wallet after the play: {after}; the game holds {expect}")
    if not same or after == before:
        fail(f"the server's wallet {after} does not follow the play from {before} to {expect}")

    # 9. The ticket's back button to the lobby, then Escape back to the main menu.
    wait("the ticket's back button", lambda s: "BackButton" in s["targets"], 15)
    click("BackButton")
    wait("the scratch lobby again", lambda s: "ScratchTicketPanel" not in s["shown"])
    xdo("windowfocus", "--sync", current_window(), check=False)
    for _ in range(3):
        xdo("key", "Escape")
        try_end = time.time() + 2
        while time.time() < try_end and state()["scene"] != "Login":
            time.sleep(0.05)
        if state()["scene"] == "Login":
            break
    s = wait("the main menu again", lambda s: s["scene"] == "Login" and "MainMenuScreen" in s["shown"])
    if not menu_agrees(s):
        fail("back in the menu the balances differ from the player state: " + json.dumps(s))
    time.sleep(0.3)
    shot("menu-again")

    # 10. A profile save the server refuses (a name with ";"): the editor says so, its OK and
    # CLOSE lead back to the menu, and the name shown is the one the server holds.
    click("SidebarButton")
    wait("the side bar", shown("SidebarDim"))
    click("EditProfileButton")
    wait("the profile editor", lambda s: "EditProfile" in s["shown"] and "UserFirstName" in s["targets"])
    click("UserFirstName")
    xdo("type", "--delay", "20", ";Lee")
    click("UserContactNumber")
    xdo("type", "--delay", "20", "5550100")
    click("SaveButton")
    s = wait("the refused save", lambda s: "ErrorScreen" in s["shown"] and
             "StatusScreen" not in s["shown"] and "not saved" in s.get("error", ""))
    time.sleep(0.3)
    shot("profile-refused")
    click("OkButton")
    wait("the error put away", lambda s: "ErrorScreen" not in s["shown"])
    click("CloseButton")
    s = wait("the menu after the refused save", lambda s: "EditProfile" not in s["shown"] and
             "MainMenuScreen" in s["shown"])
    if s.get("name") != "Ann L.":
        fail("after a refused save the menu shows " + repr(s.get("name")))

    # 11. Log-out returns to the sign-in screen.
    click("SidebarButton")
    wait("the side bar", shown("SidebarDim"))
    time.sleep(0.3)
    shot("side-bar")
    click("LogOutButton")
    wait("the log-out question", shown("LogOutConfirmation"))
    click("YesButton")
    wait("the sign-in screen after log-out", lambda s: "LoginScreen" in s["shown"] and
         "MainMenuScreen" not in s["shown"] and s["player"]["id"] == "")
    time.sleep(0.5)
    shot("signed-out")
    # The log-out ended the game's session on the server: it is refused from now on.
    end = time.time() + 5
    while time.time() < end and game_sessions(g, player)[-1:] == ["live"]:
        time.sleep(0.1)
    if not game_sessions(g, player)[-1].startswith("ended at "):
        fail("the log-out did not end the session: " + g.admin("sessions", player))

    # 12. With coins enough on the server, the player signs in again (silently) and buys the
    # first premium ticket through its question; the lobby's own button returns to the menu.
    coins, dollars, tickets = wallet()
    if g.ask("update_user_data_scratch", user_id=player, currency1=str(coins + 25000),
             currency2="%g" % dollars, tickets=str(tickets)) != "Success":
        fail("the server did not take the wallet for the premium ticket")
    click("FBLoginButton")
    wait("the menu after signing in again", lambda s: "MainMenuScreen" in s["shown"] and
         s["player"]["coins"] == coins + 25000)
    states = game_sessions(g, player)
    if states[-1:] != ["live"] or not all(x.startswith("ended at ") for x in states[:-1]):
        fail("signed in again without a new session: " + g.admin("sessions", player))
    if "CalendarHolder" in state()["shown"]:
        click("CloseWindowButton")
        wait("the calendar closed", lambda s: "CalendarHolder" not in s["shown"])
    click("ScratchButton")
    s = wait("the scratch lobby", lambda s: s["scene"] == "Scratch" and "Ticket3" in s["targets"])
    time.sleep(0.5)
    click("Ticket3")
    s = wait("the premium question", shown("UnlockConfirmDialogue"))
    if s["player"]["coins"] != coins + 25000:
        fail("the premium ticket was charged before the player said yes")
    time.sleep(0.3)
    shot("premium-question")
    click("UnlockButton")
    s = wait("the premium ticket open", lambda s: "ScratchTicketPanel" in s["shown"] and
             s["player"]["coins"] == coins)
    end = time.time() + 10
    while time.time() < end and wallet()[0] != state()["player"]["coins"]:
        time.sleep(0.1)
    if wallet()[0] != state()["player"]["coins"]:
        fail(f"the server's coins {wallet()[0]} differ from the game's after the purchase")
    time.sleep(0.3)
    shot("premium-ticket")
    if "CloseButton" in state()["targets"]:
        click("CloseButton")  # the prize table of a first opening
        wait("the prize table put away", lambda s: "CloseButton" not in s["targets"])
    wait("the ticket's back button", lambda s: "BackButton" in s["targets"], 15)
    click("BackButton")
    s = wait("the lobby again", lambda s: "ScratchTicketPanel" not in s["shown"] and
             "HomeButton" in s["targets"])
    time.sleep(0.3)
    shot("lobby-unlocked")
    click("HomeButton")
    s = wait("the menu from the lobby's button", lambda s: s["scene"] == "Login" and
             "MainMenuScreen" in s["shown"])
    if not menu_agrees(s):
        fail("back in the menu the balances differ from the player state: " + json.dumps(s))
    time.sleep(0.3)
    shot("menu-from-lobby")
    log("PASS")


if __name__ == "__main__":
    main()
