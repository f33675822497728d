"""Starts mugsmith-compose --serve on a free loopback port for a test and
stops it after; the small HTTP helpers the service's script tests share."""

import http.client
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import time

SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests


def skip_unless_installed(*programs):
    """Skips the test (with the reason on standard output) when one of the
    programs it drives is not installed; scripts/install-deps installs them."""
    missing = [p for p in programs if not (os.path.isabs(p) and os.access(p, os.X_OK)) and shutil.which(p) is None]
    if missing:
        print("SKIPPED: not installed: %s (scripts/install-deps installs it)" % ", ".join(missing))
        sys.exit(SKIP)


def wait_for(condition, seconds, what):
    """Polls condition() until it gives a true value, which it returns;
    fails the test naming `what` when the time is up."""
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


class Service:
    """One running service. `port` is where it listens; stop() ends it with
    SIGTERM and waits for its end."""

    def __init__(self, binary, *args, port=0):
        self.process = subprocess.Popen(
            [binary, "--serve", "--port", str(port), *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.port = self._read_port()
        wait_for(self._healthy, 10, "the service's health")

    def _read_port(self):
        # The service's first line on standard output says where it listens.
        ready, _, _ = select.select([self.process.stdout], [], [], 20)
        line = self.process.stdout.readline() if ready else ""
        if not line.startswith("listening on "):
            self.process.kill()
            raise AssertionError("the service did not start: %r %s" % (line, self.process.stderr.read()))
        return int(line.rsplit(":", 1)[1])

    def _healthy(self):
        try:
            status, _, body = request(self.port, "GET", "/v1/health")
            return status == 200 and json.loads(body) == {"ok": True}
        except OSError:
            return False

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def request(port, method, path, body=None, headers=None, timeout=30):
    """One request on a connection of its own: (status, headers, body bytes)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


def compose(port, scene):
    """POSTs a JSON scene; the picture's bytes (the test fails on an error)."""
    body = scene if isinstance(scene, (bytes, str)) else json.dumps(scene)
    if isinstance(body, str):
        body = body.encode("utf-8")
    status, _, picture = request(port, "POST", "/v1/compose", body, {"Content-Type": "application/json"})
    if status != 200:
        raise AssertionError("POST /v1/compose answered %d: %s" % (status, picture[:300]))
    return picture
