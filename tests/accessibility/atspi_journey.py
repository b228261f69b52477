#!/usr/bin/python3
"""The real program driven the way a screen-reader user drives it.

Run inside a D-Bus session of its own (see CMakeLists.txt): starts a virtual X server, the
local stand-in and `tremolark`, finds the controls over the accessibility bus (AT-SPI) by role
and name, types with real key presses (xdotool), and presses buttons and menu entries through
their accessible actions: sign in, generate a piece, download a result file by its row's
"Download to computer" button, sign out by the account menu's "Sign Out" entry, and sign in
and out once more.

    atspi_journey.py TREMOLARK DEVSERVER PORT

Every wait is for a state of the accessibility tree or of the disk, bounded in seconds.
Exits 0 when the journey succeeds, 77 (skipped) when another stand-in holds the port.
"""

import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import pyatspi

BOUND = 60  # seconds: only a failing run waits this long
EMAIL = "demo@tremolark.test"
TITLE = "Moss Wren's Tremolark"


class Failed(Exception):
    pass


def say(text):
    print("atspi: " + text, flush=True)


def wait_for(what, probe, bound=BOUND):
    """Polls `probe` until it gives something, for `bound` seconds at most."""
    deadline = time.monotonic() + bound
    while True:
        try:
            found = probe()
        except Exception:  # an object that went away meanwhile: look again
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failed("gave up waiting for " + what)
        time.sleep(0.05)


def port_answers(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


def descendants(root, depth=0):
    """Every object below `root`, read from the bus afresh."""
    if root is None or depth > 40:
        return
    for i in range(root.childCount):
        child = root.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child, depth + 1)


def find(root, role, name):
    for node in descendants(root):
        if node.getRoleName() == role and node.name == name:
            return node
    return None


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def press(node):
    """Presses the control by its accessible action, as a screen reader does."""
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        raise Failed("%s %r offers no press (%s)" % (node.getRoleName(), node.name, names))
    action.doAction(names.index("Press"))


def keys(*args):
    subprocess.run(["xdotool", *args], check=True)


def sign_in(app, window, secret):
    """Types the address and the password into the sign-in screen, which has the focus on its
    address field as it opens, and waits for the generation screen."""
    keys("windowfocus", "--sync", window)
    email = wait_for("the focused Email field",
                     lambda: next((n for n in descendants(app) if n.name == "Email" and
                                   n.getState().contains(pyatspi.STATE_FOCUSED)), None))
    say("the sign-in screen has the focus on %s %r" % (email.getRoleName(), email.name))
    keys("type", "--delay", "15", EMAIL)
    keys("key", "Tab")
    keys("type", "--delay", "15", secret)
    keys("key", "Return")
    generate = wait_for("\"Generate Music\"", lambda: find(app, "push button", "Generate Music"))
    say("signed in: the generation screen shows \"Generate Music\"")
    return generate


def sign_out(app):
    account = wait_for("the \"Account\" button", lambda: find(app, "push button", "Account"))
    press(account)
    sign_out_entry = wait_for("the menu's \"Sign Out\" entry", lambda: find(account, "menu item", "Sign Out"))
    for entry in ("Reset Password", "Delete Account"):
        if find(account, "menu item", entry) is None:
            raise Failed("the open menu has no entry %r" % entry)
    press(sign_out_entry)
    wait_for("the sign-in screen again", lambda: find(app, "push button", "Sign In")
             and not find(app, "push button", "Generate Music"))
    say("signed out through the menu: the sign-in screen is back")


def journey(program_pid, home, secret):
    app = wait_for("the program on the accessibility bus", lambda: application(program_pid))
    say("the program is on the bus as %r" % app.name)
    window = wait_for("the program's window",
                      lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program_pid)],
                                             capture_output=True, text=True).stdout.split())[-1]

    press(sign_in(app, window, secret))
    dialog = wait_for("the \"Generation Time\" dialog", lambda: find(app, "dialog", "Generation Time"))
    press(wait_for("\"Start Generation\"", lambda: find(dialog, "push button", "Start Generation")))
    say("the job is confirmed in its dialog")

    download = wait_for("a row's \"Download to computer\" button",
                        lambda: find(app, "push button", "Download to computer"), bound=120)
    row = download.parent
    if row is None or row.getRoleName() != "list item" or not row.name:
        raise Failed("the button is not inside a list item naming its file")
    filename = row.name
    say("the result list offers %r with its button" % filename)
    press(download)
    saved = os.path.join(home, "Downloads", filename)
    wait_for(saved, lambda: os.path.exists(saved) and os.path.getsize(saved) > 0)
    wait_for("the row's button renamed", lambda: find(row, "push button", "Open file location"))
    say("downloaded %s; the row now offers \"Open file location\"" % filename)
    sign_out(app)

    # A new sign-in screen: again the focus waits on the address field.
    sign_in(app, window, secret)
    sign_out(app)


def main():
    program, devserver, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if port_answers(port):
        say("another stand-in already answers on port %d; skipped" % port)
        return 77

    work = tempfile.mkdtemp(prefix="tremolark-atspi-")
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, "Downloads"))
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    # The stand-in's demo account gets a password made for this run; it is typed, never printed.
    secret = secrets.token_urlsafe(12)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    env.pop("QT_QPA_PLATFORM", None)
    children = []
    try:
        # An X server on a display number it picks itself, so that runs side by side never
        # take the same one.
        ready_read, ready_write = os.pipe()
        display = subprocess.Popen(["Xvfb", "-displayfd", str(ready_write), "-screen", "0", "1400x1000x24",
                                    "-nolisten", "tcp"], pass_fds=[ready_write],
                                   stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "w"))
        children.append(display)
        os.close(ready_write)
        with os.fdopen(ready_read) as ready:
            number = ready.readline().strip()
        if not number:
            raise Failed("the X server did not start")
        os.environ["DISPLAY"] = ":" + number
        env["DISPLAY"] = os.environ["DISPLAY"]
        env.pop("XAUTHORITY", None)

        server = subprocess.Popen([devserver, "--port", str(port), "--demo-password", secret,
                                   "--queued-answers", "0", "--running-answers", "1"],
                                  stdout=open(os.path.join(work, "devserver.log"), "w"), stderr=subprocess.STDOUT)
        children.append(server)
        wait_for("the stand-in on port %d" % port, lambda: server.poll() is None and port_answers(port))

        # What a screen reader does when it starts: tell the toolkits that someone listens.
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                        "variant:boolean:true"], check=True, stdout=subprocess.DEVNULL)
        stderr_path = os.path.join(work, "stderr")
        app = subprocess.Popen([program], env=env, cwd=work, stdout=subprocess.DEVNULL,
                               stderr=open(stderr_path, "w"))
        children.append(app)
        try:
            journey(app.pid, home, secret)
        except Failed:
            with open(stderr_path) as log:
                sys.stderr.write("--- the program's standard error (last lines):\n" + "".join(log.readlines()[-40:]))
            raise
        say("passed")
        return 0
    except (Failed, subprocess.CalledProcessError, OSError) as failure:
        say("FAILED: %s" % failure)
        for name in ("xvfb.log", "devserver.log"):
            path = os.path.join(work, name)
            if os.path.exists(path):
                with open(path) as log:
                    sys.stderr.write("--- %s (last lines):\n%s" % (name, "".join(log.readlines()[-20:])))
        return 1
    finally:
        for child in reversed(children):
            if child.poll() is None:
                child.send_signal(signal.SIGTERM)
                try:
                    child.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
