#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Talks to Audacity through mod-script-pipe: sends each command given, in order, and
prints the replies. Every wait is bounded; exits 1 when a command fails or gets no answer.

usage: audacity_pipe.py [--wait SECONDS] COMMAND [COMMAND ...]
--wait bounds the wait for Audacity to open its pipes (default 60 s)."""
import os
import select
import sys
import time

REPLY_SECONDS = 120


def open_pipes(wait):
    uid = os.getuid()
    to_path = f"/tmp/audacity_script_pipe.to.{uid}"
    from_path = f"/tmp/audacity_script_pipe.from.{uid}"
    deadline = time.monotonic() + wait
    while True:
        # Opening the command pipe without blocking succeeds once Audacity reads it.
        try:
            to_fd = os.open(to_path, os.O_WRONLY | os.O_NONBLOCK)
            break
        except OSError:
            if time.monotonic() > deadline:
                sys.exit(f"audacity_pipe: Audacity did not open {to_path} within {wait} s")
            time.sleep(0.2)
    os.set_blocking(to_fd, True)
    from_fd = os.open(from_path, os.O_RDONLY | os.O_NONBLOCK)
    return to_fd, from_fd


def send(to_fd, from_fd, command):
    os.write(to_fd, (command + "\n").encode())
    reply = b""
    deadline = time.monotonic() + REPLY_SECONDS
    while not reply.endswith(b"\n\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([from_fd], [], [], min(left, 0.5))
        if not ready:
            continue
        try:
            chunk = os.read(from_fd, 65536)
        except BlockingIOError:
            continue
        if chunk:
            reply += chunk
        else:
            time.sleep(0.05)  # no writer at this moment
    return reply.decode(errors="replace")


def main(argv):
    wait = 60.0
    if len(argv) > 2 and argv[1] == "--wait":
        wait = float(argv[2])
        argv = argv[2:]
    to_fd, from_fd = open_pipes(wait)
    for command in argv[1:]:
        print(f">> {command}", flush=True)
        reply = send(to_fd, from_fd, command)
        if reply is None:
            print(f"audacity_pipe: no answer to {command} within {REPLY_SECONDS} s", flush=True)
            return 1
        print(reply.rstrip("\n"), flush=True)
        if "BatchCommand finished: OK" not in reply:
            print(f"audacity_pipe: {command} failed", flush=True)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
