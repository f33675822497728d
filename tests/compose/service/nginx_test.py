"""Two services behind Debian's nginx on loopback, with README's nginx
configuration: requests reach both, the page has its address there, and
every request succeeds while one of them is stopped and started again; with
both stopped, a short page says so. (README's front-door layout is tested with the page in a browser, in
page/page.test.mjs.)

usage: nginx_test.py MUGSMITH_COMPOSE README.md"""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from service_support import Service, request, skip_unless_installed, wait_for

NGINX = "/usr/sbin/nginx"
SCENE = json.dumps({"top": "左右都一样", "width": 200, "height": 200}).encode("utf-8")


def readme_config(readme):
    """README's nginx block for several servers (an upstream and a server
    for nginx's http section)."""
    with open(readme, encoding="utf-8") as f:
        blocks = [b for b in re.findall(r"```nginx\n(.*?)```", f.read(), re.S) if "upstream " in b]
    assert len(blocks) == 1, "README should hold one nginx block with an upstream"
    return blocks[0]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def nginx_config(readme, folder, listen, backends):
    config = readme_config(readme)
    upstream = re.search(r"upstream \w+ \{(.*?)\n\}", config, re.S)
    assert upstream, "README's block has no upstream"
    servers = re.findall(r"^\s*server [^;]*;$", upstream.group(1), re.M)
    assert len(servers) >= 2, "README's upstream should list several servers"
    options = servers[0].split(";")[0].split()[2:]
    lines = "".join("    server 127.0.0.1:%d %s;\n" % (p, " ".join(options)) for p in backends)
    body = upstream.group(1)
    for s in servers:
        body = body.replace(s + "\n", "")
    config = config.replace(upstream.group(1), "\n" + lines + body.strip("\n"))
    config, listens = re.subn(r"listen [^;]*;", "listen 127.0.0.1:%d;" % listen, config)
    assert listens == 1, "README's server should listen once"
    # Which service answered, for this test only.
    config, locations = re.subn(r"(location / \{)", r"\1\n        add_header X-Upstream $upstream_addr always;", config)
    assert locations == 1, "README's server should have one location /"
    temp = "".join("  %s_temp_path %s/%s;\n" % (t, folder, t) for t in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    user = "user root root;\n" if os.geteuid() == 0 else ""
    return (user + "worker_processes 1;\ndaemon off;\npid %s/nginx.pid;\nerror_log %s/error.log warn;\n"
            "events { worker_connections 512; }\nhttp {\n  access_log off;\n%s%s}\n" % (folder, folder, temp, config))


class Load:
    """Clients that POST the scene through nginx until stopped, counting
    answers by service and keeping every failure."""

    def __init__(self, port, clients=4):
        self.port = port
        self.stopping = threading.Event()
        self.lock = threading.Lock()
        self.by_upstream = {}
        self.failures = []
        self.threads = [threading.Thread(target=self._run) for _ in range(clients)]
        for t in self.threads:
            t.start()

    def _run(self):
        while not self.stopping.is_set():
            try:
                status, headers, body = request(self.port, "POST", "/v1/compose", SCENE,
                                                {"Content-Type": "application/json"})
                ok = status == 200 and body[:3] == b"\xff\xd8\xff"
                outcome = headers.get("X-Upstream", "?") if ok else "%d %s" % (status, body[:200])
            except OSError as e:
                ok, outcome = False, repr(e)
            with self.lock:
                if ok:
                    self.by_upstream[outcome] = self.by_upstream.get(outcome, 0) + 1
                else:
                    self.failures.append(outcome)

    def answered_by(self, port):
        with self.lock:
            return sum(n for upstream, n in self.by_upstream.items() if upstream.endswith(":%d" % port))

    def stop(self):
        self.stopping.set()
        for t in self.threads:
            t.join()


def main(binary, readme):
    skip_unless_installed(NGINX)
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        first, second = Service(binary), Service(binary)
        nginx = None
        load = None
        try:
            for attempt in range(5):
                listen = free_port()
                with open(os.path.join(folder, "nginx.conf"), "w") as f:
                    f.write(nginx_config(readme, folder, listen, [first.port, second.port]))
                nginx = subprocess.Popen([NGINX, "-p", folder, "-e", os.path.join(folder, "error.log"),
                                          "-c", os.path.join(folder, "nginx.conf")],
                                         stderr=subprocess.PIPE, text=True)

                def up():
                    if nginx.poll() is not None:
                        return "ended"
                    try:
                        return request(listen, "GET", "/v1/health", timeout=2)[0] == 200 and "up"
                    except OSError:
                        return False
                if wait_for(up, 10, "nginx") == "up":
                    break
                nginx = None  # the port was taken meanwhile: another one
            assert nginx, "nginx did not start"

            # Both services answer, alike.
            pictures = {}
            for _ in range(10):
                status, headers, body = request(listen, "POST", "/v1/compose", SCENE, {"Content-Type": "application/json"})
                assert status == 200, (status, body[:200])
                pictures.setdefault(headers["X-Upstream"], set()).add((headers["ETag"], body))
            assert len(pictures) == 2, "requests reached %s only" % list(pictures)
            assert len(set.union(*pictures.values())) == 1, "the two services drew the scene differently"
            # The page has its address there, its files too.
            for path, kind in (("/", b"<!DOCTYPE html>"), ("/v1/page/", b"<!DOCTYPE html>"), ("/v1/page/page.js", b"// The page")):
                status, headers, body = request(listen, "GET", path)
                assert status == 200 and body.startswith(kind) and headers.get("ETag"), (path, status, body[:100])

            load = Load(listen)
            wait_for(lambda: load.answered_by(first.port) > 5, 20, "answers from the first service")
            # One service stops with requests on their way and starts again on its port.
            assert first.stop() == 0, "the service did not end cleanly on SIGTERM"
            answered_while_down = load.answered_by(second.port)
            wait_for(lambda: load.answered_by(second.port) > answered_while_down + 20, 20, "answers while one was down")
            port = first.port
            first = Service(binary, port=port)
            counted = load.answered_by(port)
            wait_for(lambda: load.answered_by(port) > counted + 5, 20, "answers from the restarted service")
            load.stop()
            assert not load.failures, "%d requests failed: %s" % (len(load.failures), load.failures[:5])
            # None left: a page that says so and looks again, and a 503 the page reads as "cannot be reached".
            first.stop()
            second.stop()
            status, headers, body = request(listen, "GET", "/")
            assert status == 503 and "制图服务暂时连不上".encode() in body and b'http-equiv="refresh"' in body, (status, body[:200])
            assert headers.get("Retry-After") == "5"
            status, _, _ = request(listen, "POST", "/v1/compose", SCENE, {"Content-Type": "application/json"})
            assert status == 503, status
            print("nginx: ok", load.by_upstream)
        finally:
            if load:
                load.stop()
            if nginx and nginx.poll() is None:
                nginx.send_signal(signal.SIGQUIT)
                try:
                    nginx.wait(10)
                except subprocess.TimeoutExpired:
                    nginx.kill()
            first.stop()
            second.stop()
            if nginx and nginx.returncode not in (0, None):
                print(nginx.stderr.read())


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
