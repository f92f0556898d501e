#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""cobaltmouth-jack's web page in Debian's headless Chromium, driven through chromedriver
(WebDriver over HTTP): every control is there, moving "formant" changes the parameter, the
meters move while a carrier plays, a program choice applies. A screenshot is kept.
Usage: web_page_test.py SCRATCH SEND RIG [RIG ARGS...]"""
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import unittest
import urllib.error
import urllib.request

from rig_session import Session, wait_for

SCRATCH = sys.argv[1]
SEND = sys.argv[2]
RIG = sys.argv[3:]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriver:
    """The few WebDriver commands the test needs, over HTTP."""

    def __init__(self, scratch):
        self.port = free_port()
        self.process = subprocess.Popen(
            ["chromedriver", "--port=%d" % self.port], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.base = "http://127.0.0.1:%d" % self.port
        assert wait_for(self._answers), "chromedriver did not start"
        profile = os.path.join(scratch, "profile")
        shutil.rmtree(profile, ignore_errors=True)
        args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--window-size=480,1600", "--user-data-dir=" + profile]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        answer = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": shutil.which("chromium"), "args": args}}}})
        self.session = "/session/" + answer["sessionId"]

    def _answers(self):
        try:
            urllib.request.urlopen(self.base + "/status", timeout=2).read()
            return True
        except OSError:
            return False

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as answer:
                return json.loads(answer.read())["value"]
        except urllib.error.HTTPError as error:
            raise AssertionError("WebDriver %s %s: %s" % (method, path, error.read()[:400]))

    def command(self, method, path, body=None):
        return self.call(method, self.session + path, body)

    def script(self, source, *args):
        return self.command("POST", "/execute/sync", {"script": source, "args": list(args)})

    def element(self, css):
        found = self.command("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def close(self):
        try:
            self.command("DELETE", "")
        finally:
            self.process.terminate()
            self.process.wait(20)


class WebPage(unittest.TestCase):
    def setUp(self):
        self.session = Session(RIG, ["--carrier", "bus", "2", "--name", "rig"], SCRATCH)
        self.sender = None
        self.mic = None
        self.driver = WebDriver(SCRATCH)

    def tearDown(self):
        self.driver.close()
        for process in (self.sender, self.mic):
            if process is not None:
                process.terminate()
                process.wait(20)
        self.assertEqual(self.session.close(), 0)

    def meter(self, ident):
        return self.driver.script(
            "const m = document.getElementById('vocoder-meter-' + arguments[0]);"
            "return m && m.dataset.value !== undefined ? Number(m.dataset.value) : null;", ident)

    def test_page_controls_meters_and_programs(self):
        driver = self.driver
        driver.command("POST", "/url", {"url": self.session.url})
        self.assertTrue(wait_for(lambda: self.meter("carrierlevel") is not None),
                        "the page built its controls from the state")
        state = self.session.state()
        wanted = [plugin["key"] + "-" + p["id"] for plugin in state["plugins"]
                  for p in plugin["params"]]
        missing = driver.script(
            "return arguments[0].filter(id => !document.getElementById(id));", wanted)
        self.assertEqual(missing, [])
        shown = driver.script(
            "return document.getElementById('vocoder-formant-display').textContent;")
        self.assertEqual(shown, self.session.parameter("vocoder", "formant")["display"] + " st")

        # Moving the control, as a user does with the keys, sets the parameter.
        before = self.session.parameter("vocoder", "formant")
        formant = driver.element("#vocoder-formant")
        driver.command("POST", "/element/%s/click" % formant, {})
        driver.command("POST", "/element/%s/value" % formant, {"text": "\ue014" * 40})
        self.assertTrue(wait_for(
            lambda: self.session.parameter("vocoder", "formant")["value"] > before["value"]))
        self.assertNotEqual(self.session.parameter("vocoder", "formant")["display"],
                            before["display"])

        # The carrier level follows a carrier that starts playing on the rig's bus.
        quiet = self.meter("carrierlevel")
        self.sender = subprocess.Popen([SEND, "--chord", "57,61,64", "--bus", "2", "--block", "128"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(wait_for(lambda: self.meter("carrierlevel") > quiet + 30),
                        "carrier level stayed at %s" % self.meter("carrierlevel"))
        self.assertTrue(wait_for(lambda: "Bus Live" in driver.script(
            "return document.getElementById('vocoder-meter-carrierstatus').textContent;")))
        # The sender's block size, as the editor's status line shows it.
        self.assertTrue(wait_for(lambda: driver.script(
            "return document.getElementById('vocoder-meter-carrierblock').textContent;")
            == "Carrier Block: 128 frames"))

        # The band meters follow a tone on the microphone.
        def loudest_band():
            return max(self.meter("micband%d" % band) for band in range(1, 17))

        floor = loudest_band()
        self.mic = subprocess.Popen(["jack_simple_client", "pagemic"], env=self.session.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(wait_for(lambda: subprocess.run(
            ["jack_connect", "pagemic:output1", "rig:mic_l"], env=self.session.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0))
        self.assertTrue(wait_for(lambda: loudest_band() > floor + 30),
                        "band meters stayed at %s" % loudest_band())

        # A program chosen from the list applies.
        giant = state["plugins"][0]["programs"].index("Giant")
        option = driver.element('#vocoder-program option[value="%d"]' % giant)
        driver.command("POST", "/element/%s/click" % option, {})
        self.assertTrue(wait_for(lambda: self.session.state()["plugins"][0]["program"] == giant))
        self.assertEqual(self.session.parameter("vocoder", "formant")["display"], "-7.0")
        self.assertEqual(self.session.parameter("vocoder", "bus")["display"], "Bus 2",
                         "a program leaves the rig's carrier bus")
        self.assertTrue(wait_for(lambda: "Bus Live" in driver.script(
            "return document.getElementById('vocoder-meter-carrierstatus').textContent;")))

        picture = base64.b64decode(driver.command("GET", "/screenshot"))
        with open(os.path.join(SCRATCH, "web_page.png"), "wb") as f:
            f.write(picture)
        self.assertTrue(picture.startswith(b"\x89PNG"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
