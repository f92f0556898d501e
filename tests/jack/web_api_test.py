#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""cobaltmouth-jack's JSON interface: the state lists both plug-ins, a parameter is set by id
and text or value, a program is picked, and bad requests get a clear error and change
nothing. Usage: web_api_test.py SCRATCH RIG [RIG ARGS...]"""
import os
import socket
import sys
import unittest

from rig_session import Session, wait_for

SCRATCH = sys.argv[1]
RIG = sys.argv[2:]
# A fresh build tree has no scratch folder yet, whichever test runs first.
os.makedirs(SCRATCH, exist_ok=True)


class WebApi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session(RIG, ["--carrier", "keys", "--name", "rig"], SCRATCH)

    @classmethod
    def tearDownClass(cls):
        status = cls.session.close()
        if status != 0:
            raise AssertionError("cobaltmouth-jack ended with status %d" % status)

    def test_state_lists_both_plugins_with_their_parameters_programs_and_meters(self):
        state = self.session.state()
        self.assertEqual([p["key"] for p in state["plugins"]], ["vocoder", "carrier"])
        vocoder, carrier = state["plugins"]
        self.assertIn("formant", [p["id"] for p in vocoder["params"]])
        self.assertIn("Robot", vocoder["programs"])
        self.assertIn("Saw Choir", carrier["programs"])
        meters = {m["id"]: m for m in vocoder["meters"]}
        self.assertIn("carrierstatus", meters)
        self.assertTrue(meters["carrierstatus"]["status"])
        self.assertTrue(all(p["display"] != "" for p in vocoder["params"]))
        self.assertIsInstance(state["xruns"], int)

    def test_the_carrier_block_meter_shows_the_instruments_blocks(self):
        # The instrument publishes each 256-frame JACK cycle as one block.
        def block():
            meters = {m["id"]: m for m in self.session.state()["plugins"][0]["meters"]}
            return meters["carrierblock"]["value"], meters["carrierblock"]["text"]
        self.assertTrue(wait_for(lambda: block()[0] == 256), "carrier block %s" % (block(),))
        self.assertEqual(block()[1], "256 frames")

    def test_sets_a_parameter_by_text_or_value_and_picks_a_program(self):
        status, answer = self.session.request(
            "POST", "/api/parameter", {"plugin": "vocoder", "id": "formant", "text": "-5"})
        self.assertEqual((status, answer["display"]), (200, "-5.0"))
        self.assertEqual(self.session.parameter("vocoder", "formant")["display"], "-5.0")
        status, _ = self.session.request("POST", "/api/parameter",
                                         {"id": "formant", "value": 1.0})
        self.assertEqual(status, 200)
        self.assertEqual(self.session.parameter("vocoder", "formant")["value"], 1.0)
        status, _ = self.session.request("POST", "/api/program",
                                         {"plugin": "carrier", "name": "Stack Pad"})
        self.assertEqual(status, 200)
        carrier = self.session.state()["plugins"][1]
        self.assertEqual(carrier["programs"][carrier["program"]], "Stack Pad")
        kept = {p["id"]: p["display"] for p in carrier["params"]}
        self.assertEqual((kept["bus"], kept["play"]), ("Bus 1", "Keys"),
                         "a program leaves the rig's routing")

    def test_bad_requests_get_an_error_and_change_nothing(self):
        def settings():
            return [(p["program"], p["params"]) for p in self.session.state()["plugins"]]

        before = settings()
        cases = [
            ("/api/parameter", b'{"id":"formant","text":', 400, "malformed JSON"),
            ("/api/parameter", b'["formant"]', 400, "send an object"),
            ("/api/parameter", b'{"id":"nosuch","text":"1"}', 404, 'no parameter "nosuch"'),
            ("/api/parameter", b'{"plugin":"x","id":"formant","text":"1"}', 404, 'no plug-in'),
            ("/api/parameter", b'{"id":"formant","text":"loud"}', 400, "does not take"),
            ("/api/parameter", b'{"id":"bands","text":"10"}', 400, "does not take"),
            ("/api/parameter", b'{"id":"formant","value":1.5}', 400, "from 0 to 1"),
            ("/api/parameter", b'{"id":"formant","value":"0.5"}', 400, "from 0 to 1"),
            ("/api/parameter", b'{"id":"formant","value":0.5,"text":"1"}', 400, "one of them"),
            ("/api/parameter", b'{"id":"formant","value":1e999}', 400, "malformed JSON"),
            ("/api/program", b'{"name":"Nope"}', 404, 'no program "Nope"'),
            ("/api/program", b'{"name":3}', 400, "name the program"),
            ("/api/parameter", b"x" * 20000, 413, "larger than"),
            ("/api/save", b"{}", 404, "no state file"),
            ("/api/nothing", b"{}", 404, "nothing at"),
        ]
        for path, body, status, text in cases:
            with self.subTest(path=path, body=body[:60]):
                got, answer = self.session.request("POST", path, raw=body)
                self.assertEqual(got, status)
                self.assertIn(text, answer["error"])
        got, answer = self.session.request("GET", "/api/parameter")
        self.assertEqual(got, 405)
        # What a page elsewhere could send without asking: refused.
        got, answer = self.session.request("POST", "/api/parameter",
                                           raw=b'{"id":"formant","text":"1"}',
                                           content_type="text/plain")
        self.assertEqual((got, answer["error"]), (415, "send application/json"))
        self.assertEqual(settings(), before)

    def test_a_request_that_never_ends_gives_its_place_up(self):
        host, port = self.session.url[len("http://"):].rstrip("/").split(":")
        with socket.create_connection((host, int(port)), timeout=30) as s:
            s.sendall(b"POST /api/parameter HTTP/1.1\r\nContent-Length: 10\r\n\r\n{")
            self.assertEqual(s.recv(100), b"", "closed by the server")
        self.assertEqual(self.session.request("GET", "/api/state")[0], 200)

    def test_huge_headers_are_refused(self):
        host, port = self.session.url[len("http://"):].rstrip("/").split(":")
        with socket.create_connection((host, int(port)), timeout=10) as s:
            s.sendall(b"GET /api/state HTTP/1.1\r\nX-Big: " + b"a" * 20000 + b"\r\n\r\n")
            answer = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
        self.assertTrue(answer.startswith(b"HTTP/1.1 431 "), answer[:80])


class StateFile(unittest.TestCase):
    """--state FILE: loaded at start, saved by the page's button and on SIGTERM."""

    def test_round_trip_through_the_button_and_the_signal(self):
        path = os.path.join(SCRATCH, "rig.state")
        if os.path.exists(path):
            os.unlink(path)
        args = ["--carrier", "keys", "--name", "rig", "--state", path]
        first = Session(RIG, args, SCRATCH)
        try:
            self.assertTrue(first.state()["saves"])
            first.request("POST", "/api/parameter", {"id": "formant", "text": "-5"})
            status, _ = first.request("POST", "/api/save", {})
            self.assertEqual(status, 200)
            with open(path, "rb") as f:
                self.assertTrue(f.read().startswith(b"cobaltmouth-jack state 1\n"))
            first.request("POST", "/api/parameter", {"id": "formant", "text": "3"})
            first.request("POST", "/api/parameter",
                          {"plugin": "carrier", "id": "attack", "text": "250"})
        finally:
            self.assertEqual(first.close(), 0)
        second = Session(RIG, args, SCRATCH)
        try:
            self.assertEqual(second.parameter("vocoder", "formant")["display"], "3.0",
                             "saved on SIGTERM, loaded at start")
            self.assertEqual(second.parameter("carrier", "attack")["display"], "250.0")
        finally:
            self.assertEqual(second.close(), 0)
        self.assertEqual([n for n in os.listdir(SCRATCH) if ".new-" in n], [])

    def test_a_damaged_state_file_stops_the_rig_and_stays(self):
        path = os.path.join(SCRATCH, "damaged.state")
        with open(path, "wb") as f:
            f.write(b"cobaltmouth-jack state 1\nvocoder 999\nshort\n")
        session = None
        try:
            with self.assertRaises(RuntimeError) as raised:
                session = Session(RIG, ["--name", "rig", "--state", path], SCRATCH)
            self.assertIn("damaged state file", str(raised.exception))
        finally:
            if session is not None:
                session.close()
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"cobaltmouth-jack state 1\nvocoder 999\nshort\n")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
