#!/usr/bin/env python3
"""The lottery in a real X server, on a server with a short draw schedule (a draw every
DRAW_SECONDS): the main menu's "NEXT DRAW IN" moves on past a draw while the menu stays
open; the first line's picking screen is left by its own close button; a line is picked
(quick pick), confirmed and stored; the countdown runs to the draw; the draw is skipped to
its results; the results are left by their own close button, and the server holds the
game's wallet and no lines any more. On the way an extra line (after its advert) is
confirmed only once the draw has taken place: the server refuses it, the picking screen
says so and starts again, and the draw pays the first line alone. Screenshots of each step
go next to the log.

The helpers (X server, server, game, input, screenshots) are x11_test.py's.

Usage: x11_lottery.py BUILD_DIR OUT_DIR
"""
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x11_test as x11  # noqa: E402

DRAW_SECONDS = 15
PLAYER = "1000000000000042"  # the local kit's Facebook account, kept before the game starts


def seconds_of(text):
    """The menu's countdown "h:m:s" in seconds; None for anything else (such as "DRAWN")."""
    try:
        h, m, s = (float(p) for p in text.split(":"))
    except (AttributeError, ValueError):
        return None
    return h * 3600 + m * 60 + s


def main():
    x11.setup(sys.argv[1], sys.argv[2], "x11-lottery.log")
    tmp = tempfile.mkdtemp(prefix="zestory-x11-lottery-")
    try:
        run(tmp)
    finally:
        x11.stop_all()
        shutil.rmtree(tmp, ignore_errors=True)


def run(tmp):
    # A player who has played the tutorial already, with the kit's account on the device:
    # the sign-in button goes straight to the menu.
    data = os.path.join(tmp, "data", "zestory")
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "account-facebook.json"), "w") as f:
        json.dump({"id": PLAYER, "firstName": "Lou", "lastName": "Tey",
                   "email": "lou@example.org", "picture": ""}, f)
    g = x11.launch(tmp, {"draw_interval_seconds": DRAW_SECONDS, "draw_offset_seconds": 0},
                   {"adsGameId": "x11", "adsMode": "ready", "adsSeconds": 1})
    wait, shot, click, shown, state = g.wait, g.shot, g.click, g.shown, g.state
    g.ask("set_login_data", user_id=PLAYER, email="lou@example.org", first_name="Lou",
          last_name="Tey", photo_url="")
    g.ask("update_tutorial_trigger", user_id=PLAYER)

    wait("the sign-in screen", lambda s: "FBLoginButton" in s["targets"] and
         "GameVersionCheck" not in s["shown"])
    click("FBLoginButton")
    wait("the main menu", lambda s: "MainMenuScreen" in s["shown"] and "next_draw" in s, 20)
    time.sleep(0.5)
    if "CloseWindowButton" in state()["targets"]:  # the day's calendar
        click("CloseWindowButton")
        wait("the calendar closed", lambda s: "CalendarHolder" not in s["shown"])

    def in_menu(s):
        return s["scene"] == "Login" and "MainMenuScreen" in s["shown"] and \
            "LotteryButton" in s["targets"]

    def quick_pick(line):
        """Quick-picks `line`'s five numbers, then its lucky one, up to its Confirm button."""
        click("QuickPickButton")
        wait(f"{line}: five numbers picked", lambda s: "ContinueButton" in s["targets"])
        click("ContinueButton")
        wait(f"{line}: the lucky phase", lambda s: "QuickPickButton" in s["targets"])
        click("QuickPickButton")
        wait(f"{line}: the lucky number picked", lambda s: "Confirm" in s["targets"])

    # 1. The menu's countdown runs down to a draw (it may read "DRAWN" while it asks for the
    # next one) and then on to the next one.
    seen, last = [], [None]

    def moved_on(s):
        text = s.get("next_draw")
        if text and (not seen or seen[-1] != text):
            seen.append(text)
        left = seconds_of(text)
        if left is None:
            return False
        moved = last[0] is not None and left > last[0] + 1
        last[0] = left
        return moved

    shot("menu")
    wait("the menu's countdown past a draw", moved_on, DRAW_SECONDS * 2 + 10)
    x11.log("the menu's countdown: " + " ".join(str(v) for v in seen))
    time.sleep(0.3)
    shot("menu-next-draw")

    # 2. The first line's picking screen has its own way back to the menu.
    click("LotteryButton")
    wait("the picking screen", lambda s: s["scene"] == "LottoMachine" and
         "QuickPickButton" in s["targets"] and "CloseButton" in s["targets"])
    time.sleep(0.3)
    shot("picking")
    click("CloseButton")
    wait("the menu from the picking screen", in_menu)
    time.sleep(0.3)
    shot("menu-from-picking")

    # 3. A line by quick pick, confirmed and stored: the countdown opens and runs out.
    click("LotteryButton")
    wait("the picking screen again", lambda s: "QuickPickButton" in s["targets"])
    quick_pick("the line")
    time.sleep(0.3)
    shot("picked")
    click("Confirm")
    wait("the countdown", lambda s: s["scene"] == "WinningNumbers")
    stored = g.ask("get_user_numbers", user_id=PLAYER)
    x11.log("the server holds: " + stored)
    if stored == "NULL" or stored.startswith("0,"):
        x11.fail("the confirmed line is not on the server: " + stored)
    time.sleep(0.5)
    shot("countdown")

    # 4. An extra line, its advert watched while the draw is ahead, confirmed once the draw
    # has taken place: the server refuses it and the screen starts that line again.
    s = wait("the extra line offered", lambda s: "ExtraButton" in s["targets"])
    if s["targets"].get("CloseButton", [0, 0])[1] > 600:  # the hint's OK over the screen's X
        click("CloseButton")
        wait("the hint closed", lambda s: s["targets"].get("CloseButton", [0, 0])[1] < 600)
    click("ExtraButton")
    wait("the extra line's screen", lambda s: s["scene"] == "SecondLineLotto" and
         "QuickPickButton" in s["targets"], 15)
    end = time.time() + DRAW_SECONDS + 5
    while g.ask("get_count_down", user_id=PLAYER) != "0:0:0":
        if time.time() > end:
            x11.fail("the draw did not take place")
        time.sleep(0.2)
    quick_pick("the extra line")
    click("Confirm")
    wait("the refused line picked anew", lambda s: s["scene"] == "SecondLineLotto" and
         "QuickPickButton" in s["targets"] and "Confirm" not in s["targets"], 15)
    time.sleep(0.3)
    shot("extra-refused")
    held = g.ask("get_user_numbers", user_id=PLAYER)
    if held != stored:
        x11.fail(f"the server's lines changed from {stored} to {held}")
    click("CloseButton")
    wait("the countdown again", lambda s: s["scene"] == "WinningNumbers")
    wait("the draw button", lambda s: "resultButton" in s["targets"], DRAW_SECONDS + 15)
    click("resultButton")
    wait("the draw", lambda s: s["scene"] == "LotteryDraw" and "SkipButton" in s["targets"], 20)
    time.sleep(1.5)
    shot("draw")

    # 5. The draw skipped to its results, which are left by their own close button.
    click("SkipButton")
    s = wait("the results", lambda s: "playAgainButton" in s["targets"] or
             "playAgainButton_loose" in s["targets"], 30)
    if "CloseButton" not in s["targets"]:
        fail_state = json.dumps(s)
        x11.fail("the results have no close button: " + fail_state)
    time.sleep(0.3)
    shot("results")
    click("CloseButton")
    s = wait("the menu from the results", in_menu)
    time.sleep(0.3)
    shot("menu-from-results")

    # The server holds the game's wallet, and the line is gone from it.
    expect = s["player"]
    end = time.time() + 10
    while True:
        coins, dollars = g.ask("get_currency", user_id=PLAYER).split(",")
        lines = g.ask("get_user_numbers", user_id=PLAYER)
        same = int(coins) == expect["coins"] and abs(float(dollars) - expect["dollars"]) < 1e-3
        if (same and lines == "NULL") or time.time() > end:
            break
        time.sleep(0.2)
    x11.log(f"server wallet {coins},{dollars} and lines {lines}; the game holds {expect}")
    if not same or lines != "NULL":
        x11.fail("after the draw the server holds another wallet or the lines")
    x11.log("PASS")


if __name__ == "__main__":
    main()
