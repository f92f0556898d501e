#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""cobaltmouth-jack stops cleanly on SIGTERM (status 0) whatever it is doing: with a process
cycle inside a plug-in slower than real time (JACK ends its process thread by cancelling it,
which must not land inside the plug-in), and at every phase of a request to its web page.
Usage: rig_stop_test.py SCRATCH SLOW_PLUGIN RIG [RIG ARGS...]"""
import os
import socket
import sys
import unittest

from rig_session import Session, wait_for

SCRATCH = sys.argv[1]
SLOW = sys.argv[2]
RIG = sys.argv[3:]
os.makedirs(SCRATCH, exist_ok=True)


class RigStops(unittest.TestCase):
    def test_with_a_cycle_inside_a_plugin_slower_than_real_time(self):
        # The plug-in takes 20 ms a block of 5.3 ms: JACK's thread is inside it nearly always.
        for run in range(3):
            session = Session(RIG, ["--plugin", SLOW, "--carrier", "bus", "1", "--name", "rig"],
                              SCRATCH)
            self.assertTrue(wait_for(lambda: session.state()["xruns"] > 2),
                            "the slow plug-in ran late")
            self.assertEqual(session.close(), 0, "run %d" % run)

    def test_at_every_phase_of_a_request(self):
        upgrade = (b"GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
        phases = [
            ("connected, nothing sent", b"", None),
            ("half the headers", b"GET /api/state HTTP/1.1\r\nHost: rig", None),
            ("the body still to come",
             b"POST /api/parameter HTTP/1.1\r\nContent-Type: application/json\r\n"
             b"Content-Length: 100\r\n\r\n{\"id\"", None),
            ("answered, the client not reading", b"GET /api/state HTTP/1.1\r\n\r\n", None),
            ("a WebSocket open", upgrade, b"101 Switching Protocols"),
        ]
        for phase, sent, answer in phases:
            with self.subTest(phase):
                session = Session(RIG, ["--carrier", "keys", "--name", "rig"], SCRATCH)
                port = int(session.url.rstrip("/").rsplit(":", 1)[1])
                with socket.create_connection(("127.0.0.1", port), timeout=10) as client:
                    client.sendall(sent)
                    if answer is not None:
                        self.assertIn(answer, client.recv(4096))
                    # The server has taken the request in (or what there is of it).
                    session.state()
                    self.assertEqual(session.close(), 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
