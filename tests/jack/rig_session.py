# SPDX-License-Identifier: MIT
"""A JACK server of the test's own (dummy driver, private name) and cobaltmouth-jack on it,
for the tests of the web page and its interface."""
import json
import os
import re
import signal
import subprocess
import time
import urllib.error
import urllib.request


class Session:
    started = 0

    def __init__(self, rig_command, args, scratch):
        # A server name of its own each time: one that just stopped may not be gone yet.
        Session.started += 1
        self.name = "cobaltmouth-web-%d-%d" % (os.getpid(), Session.started)
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name)
        os.makedirs(scratch, exist_ok=True)
        self.jackd = subprocess.Popen(
            ["jackd", "--no-realtime", "-n", self.name, "-d", "dummy", "-r", "48000", "-p", "256"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        waited = subprocess.run(["jack_wait", "-w", "-t", "10", "-s", self.name],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if waited.returncode != 0:
            self.jackd.kill()
            self.jackd.wait(20)
            raise OSError("jackd did not start")
        self.rig = subprocess.Popen(rig_command + args + ["--web", "127.0.0.1:0"],
                                    env=self.env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
        self.url = None
        for line in self.rig.stdout:
            found = re.search(r"web page at (http://\S+)", line)
            if found:
                self.url = found.group(1)
                break
        if self.url is None:
            problem = self.rig.stderr.read()
            self.rig.wait(20)
            self.jackd.send_signal(signal.SIGTERM)
            self.jackd.wait(20)
            raise RuntimeError("cobaltmouth-jack served no page: " + problem)

    def request(self, method, path, body=None, raw=None, content_type="application/json"):
        """(status, parsed JSON answer) of one request; `raw` bytes are sent as they are."""
        data = raw if raw is not None else (None if body is None else json.dumps(body).encode())
        request = urllib.request.Request(self.url.rstrip("/") + path, data=data, method=method,
                                         headers={"Content-Type": content_type})
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                return answer.status, json.loads(answer.read())
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read())

    def state(self):
        status, state = self.request("GET", "/api/state")
        assert status == 200, status
        return state

    def parameter(self, plugin, ident):
        for p in self.state()["plugins"]:
            if p["key"] == plugin:
                for q in p["params"]:
                    if q["id"] == ident:
                        return q
        raise KeyError(ident)

    def close(self):
        """Stops the rig (its status) and the server."""
        self.rig.send_signal(signal.SIGTERM)
        status = self.rig.wait(20)
        if status != 0:
            # What the rig said on its way out names why it did not stop cleanly.
            print("cobaltmouth-jack ended with status %d:\n%s" % (status, self.rig.stderr.read()))
        self.jackd.send_signal(signal.SIGTERM)
        self.jackd.wait(20)
        return status


def wait_for(condition, seconds=20.0):
    """Polls `condition` until it holds: waiting for another process, not timing it."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if condition():
            return True
        time.sleep(0.05)
    return False
