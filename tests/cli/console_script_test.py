#!/usr/bin/env python3
"""scripts/console.sh as a person uses it: run from an interactive shell on a pseudo-terminal.

Ctrl-Z stops the console as the shell's job and `fg` brings it back, as when the console runs
directly; the development server the script started is stopped however the console ends (EXIT,
SIGTERM, SIGKILL).

    console_script_test.py SOURCE_DIR BUILD_DIR BASH

BUILD_DIR holds cli/TarvishClient and devserver/tarvish-devserver, already built; BASH is the
shell to run. Exits 77 (skipped) where no pseudo-terminal can be opened. The waits have
long limits only as a guard against a hang; nothing here measures time.
"""

import os
import pty
import select
import signal
import sys
import time

GUARD_SECONDS = 30
SHELL_PROMPT = b"SHELL-READY$ "
EDITOR_PROMPT = b"\x1b[?2004h> "


class Shell:
    def __init__(self, source, build, bash):
        env = dict(os.environ)
        env.update({"TERM": "xterm", "PS1": SHELL_PROMPT.decode(), "HISTFILE": "/dev/null",
                    "TARVISH_CONSOLE_BUILD_DIR": build})
        env.pop("TARVISH_PASSWORD", None)
        env.pop("TARVISH_REQUIREPASS", None)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(source)
            os.execve(bash, [bash, "--norc", "--noprofile", "-i"], env)
        self.shown = b""
        self.started = []  # the processes the script started, stopped at the end whatever happened
        self.wait_for(SHELL_PROMPT)

    def wait_for(self, text, since=None):
        start = len(self.shown) if since is None else since
        deadline = time.monotonic() + GUARD_SECONDS
        while text not in self.shown[start:]:
            ready, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                raise AssertionError("the terminal did not show %r; it shows:\n%r"
                                     % (text, self.shown[-2000:]))
            try:
                self.shown += os.read(self.fd, 4096)
            except OSError:
                raise AssertionError("the terminal closed before %r showed" % text)
        return self.shown.index(text, start) + len(text)

    def type(self, keys):
        os.write(self.fd, keys)

    def close(self):
        for pid in self.started:
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def children(pid):
    """The processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def descendants(pid):
    found = []
    for child in children(pid):
        found += [child] + descendants(child)
    return found


def program(pid):
    try:
        return os.path.basename(os.readlink("/proc/%d/exe" % pid))
    except OSError:
        return ""


def state(pid):
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


def alive(pid):
    try:
        return state(pid) != "Z"
    except OSError:
        return False


def read_proc(pid, name):
    with open("/proc/%d/%s" % (pid, name), "rb") as data:
        return data.read()


def start_console(shell):
    """Runs the script from the shell; returns the console's and the server's process ids.

    The first prompt is the command prompt: the script hands the password it made up to both
    programs through their environments, and neither command line shows it."""
    since = len(shell.shown)
    shell.type(b"scripts/console.sh\n")
    shell.wait_for(EDITOR_PROMPT, since)
    assert b"Enter password" not in shell.shown[since:], "the console asked for a password"
    started = descendants(shell.pid)
    shell.started += started
    consoles = [pid for pid in started if program(pid) == "TarvishClient"]
    servers = [pid for pid in started if program(pid) == "tarvish-devserver"]
    assert len(consoles) == 1 and len(servers) == 1, "no console and server: %r" % started
    variables = dict(entry.split(b"=", 1)
                     for entry in read_proc(servers[0], "environ").split(b"\0") if b"=" in entry)
    password = variables.get(b"TARVISH_DEVSERVER_PASSWORD", b"")
    assert len(password) >= 16, "the server runs without a password of its own"
    for pid in (consoles[0], servers[0]):
        assert password not in read_proc(pid, "cmdline"), "a command line shows the password"
    return consoles[0], servers[0]


def expect_gone(pid, what):
    deadline = time.monotonic() + GUARD_SECONDS
    while alive(pid):
        assert time.monotonic() < deadline, "%s (%d) still runs" % (what, pid)
        time.sleep(0.05)


def suspend_and_continue(shell):
    console, server = start_console(shell)
    since = len(shell.shown)
    shell.type(b"\x1a")  # Ctrl-Z
    shell.wait_for(b"Stopped", since)
    shell.wait_for(SHELL_PROMPT, since)
    assert state(console) == "T", "the console is not stopped"
    since = len(shell.shown)
    shell.type(b"fg\n")
    shell.wait_for(b"\x1b[J> ", since)  # the line drawn again
    shell.type(b"PING\r")
    shell.wait_for(b"+PONG\r\n", since)  # authenticated: the server requires its password

    shell.type(b"EXIT\r")
    shell.wait_for(SHELL_PROMPT, since)
    expect_gone(server, "the development server after EXIT")


def ended_by(shell, sig):
    console, server = start_console(shell)
    since = len(shell.shown)
    os.kill(console, sig)
    shell.wait_for(SHELL_PROMPT, since)
    expect_gone(server, "the development server after signal %d" % sig)


def main():
    source, build, bash = sys.argv[1], sys.argv[2], sys.argv[3]
    try:
        master, slave = pty.openpty()
        os.close(master)
        os.close(slave)
    except OSError:
        print("no pseudo-terminals")
        return 77
    checks = [
        ("Ctrl-Z and fg, then EXIT", suspend_and_continue),
        ("SIGTERM", lambda shell: ended_by(shell, signal.SIGTERM)),
        ("SIGKILL", lambda shell: ended_by(shell, signal.SIGKILL)),
    ]
    failed = 0
    for name, check in checks:
        shell = Shell(source, build, bash)
        try:
            check(shell)
            print("ok: %s" % name)
        except AssertionError as error:
            failed += 1
            print("FAILED: %s: %s" % (name, error))
        finally:
            shell.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
