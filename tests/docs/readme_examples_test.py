"""README's examples as a new user runs them: pasted into a shell in a fresh
checkout after scripts/build, with the files of the tree.

The composer's, the composer service's and the local site's blocks are run
as written (a server's fixed port is swapped for a free one); what each
writes with -o must be a picture of its ending. The commands for a database
are only read: each of createuser and createdb goes through the postgres
user, as a fresh machine has no database role for root or the login user.

usage: readme_examples_test.py SOURCE_DIR BUILD_DIR"""

import json
import os
import re
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

MAGIC = {".jpg": b"\xff\xd8\xff", ".png": b"\x89PNG", ".gif": b"GIF8"}


def sections(readme):
    """[(level, heading, [(language, text)])] of the README in order: the
    fenced blocks under each heading ('#' lines inside blocks are not
    headings)."""
    found, block, language = [(0, "", [])], None, ""
    for line in readme.splitlines(keepends=True):
        if block is not None:
            if line.startswith("```"):
                found[-1][2].append((language, "".join(block)))
                block = None
            else:
                block.append(line)
        elif line.startswith("```"):
            language, block = line[3:].strip(), []
        elif line.startswith("#"):
            level = len(line) - len(line.lstrip("#"))
            found.append((level, line.lstrip("#").strip(), []))
    return found


def section(found, start):
    """The blocks of the one section whose heading starts with `start`,
    its subsections' included."""
    at = [i for i, (_, heading, _) in enumerate(found) if heading.startswith(start)]
    assert len(at) == 1, "README should have one section %r" % start
    level, _, blocks = found[at[0]]
    blocks = list(blocks)
    for deeper, _, more in found[at[0] + 1:]:
        if deeper <= level:
            break
        blocks += more
    return blocks


class Checkout:
    """A fresh checkout: the tree's files (linked, never written) and the
    build, in a folder of its own that the examples write into, with a home
    of its own and no desktop session."""

    def __init__(self, source, build):
        self.dir = tempfile.mkdtemp(prefix="readme-")
        for name in os.listdir(source):
            if name not in ("build", ".git"):
                os.symlink(os.path.join(source, name), os.path.join(self.dir, name))
        os.symlink(build, os.path.join(self.dir, "build"))
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "LANG": "C.UTF-8"}
        self.servers = []
        self.failures = []

    def fail(self, why):
        print("FAIL: " + why)
        self.failures.append(why)

    def path(self, name):
        if name.startswith("~/"):
            return os.path.join(self.home, name[2:])
        return os.path.join(self.dir, name)

    def run(self, script, what):
        """Runs a block as pasted into bash; it must succeed and say nothing
        on standard error. Gives its standard output."""
        r = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=self.dir, env=self.env,
                           capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            self.fail("%s ends with status %d: %s" % (what, r.returncode, r.stderr.strip()[:500]))
        elif r.stderr.strip():
            self.fail("%s writes on standard error: %s" % (what, r.stderr.strip()[:500]))
        self.check_outputs(script, what)
        return r.stdout

    def check_outputs(self, script, what):
        words = shlex.split(script.replace("\\\n", " "), comments=True)
        for flag, name in zip(words, words[1:]):
            if flag != "-o":
                continue
            ending = os.path.splitext(name)[1]
            try:
                with open(self.path(name), "rb") as f:
                    head = f.read(8)
            except OSError as e:
                self.fail("%s wrote no %s: %s" % (what, name, e))
                continue
            if ending in MAGIC and not head.startswith(MAGIC[ending]):
                self.fail("%s wrote %s, which is not a %s picture: %r" % (what, name, ending, head))

    def start(self, command, port, what):
        """Starts a server's command with port 0 in place of `port`; gives
        the port it took (its first line says where it listens)."""
        line = command.replace("--port %d" % port, "--port 0")
        assert line != command, "%s does not use --port %d" % (what, port)
        p = subprocess.Popen(["bash", "-c", "exec " + line], cwd=self.dir, env=self.env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.servers.append((p, what))
        ready, _, _ = select.select([p.stdout], [], [], 20)
        first = p.stdout.readline() if ready else ""
        m = re.match(r"listening on [0-9.]+:(\d+)$", first.strip())
        if not m:
            p.kill()
            raise AssertionError("%s did not start: %r %s" % (what, first, p.stderr.read()))
        return int(m.group(1))

    def stop(self):
        for p, what in self.servers:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            err = p.stderr.read().strip()
            if err:
                self.fail("%s writes on standard error: %s" % (what, err[:500]))
        self.servers = []


def get(url):
    try:
        with urllib.request.urlopen(urllib.request.Request(url), timeout=10) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def composer(found, box):
    blocks = section(found, "Pictures for chat bots")
    scenes = [text for language, text in blocks if language == "json"]
    assert len(scenes) == 1, "the composer's section should show one scene file"
    with open(os.path.join(box.dir, "scene.json"), "w", encoding="utf-8") as f:
        f.write(scenes[0])
    scripts = [text for language, text in blocks if language == "sh"]
    if not any("scene.json" in s for s in scripts):
        box.fail("no example runs the scene file it shows")
    for n, script in enumerate(scripts):
        box.run(script, "the composer's example %d" % (n + 1))
    if not os.path.isfile(box.path("pictures/day/1.jpg")):
        box.fail("the batch example made no pictures/day/1.jpg")


def composer_service(found, box):
    scripts = [text for language, text in section(found, "The composer as a web service") if language == "sh"]
    serving = [s for s in scripts if "--serve" in s]
    assert len(serving) == 1, "the service's section should start one service"
    port = box.start(serving[0].strip(), 8790, "the service's example")
    for n, script in enumerate(s for s in scripts if s not in serving):
        out = box.run(script.replace("8790", str(port)), "the service's example %d" % (n + 1))
        if "/v1/faces" in script:
            try:
                faces = json.loads(out)
                if not (isinstance(faces, list) and faces):
                    box.fail("the faces example found no face: %s" % out)
            except ValueError:
                box.fail("the faces example answers no JSON: %r" % out[:300])
    status, page = get("http://127.0.0.1:%d/" % port)
    if status != 200 or b"<html" not in page.lower():
        box.fail("the service's page answers %d" % status)
    box.stop()


def local_site(found, box):
    scripts = [text for language, text in section(found, "Running the site locally") if language == "sh"]
    assert len(scripts) == 1, "the local site's section should have one block"
    lines = [l for l in scripts[0].splitlines() if l.strip() and not l.startswith("#")]
    serving = [l for l in lines if l.startswith("build/mugsmith-site ")]
    assert len(serving) == 1, "the local site's block should start one server"
    box.run("\n".join(l for l in lines if l not in serving), "the local site's setup")
    port = box.start(serving[0], 8787, "the local site's server")
    base = "http://127.0.0.1:%d" % port
    for page in ("/", "/index.html", "/help.html", "/join-group.html", "/download.html", "/jzmd.txt"):
        status, _ = get(base + page)
        if status != 200:
            box.fail("the local site answers %s with %d" % (page, status))
    # The program's counter address, as its settings show it, opened by hand.
    settings = [text for language, text in section(found, "The web site") if language == "ini"]
    counter = re.search(r"^CounterServiceUrl=http://127\.0\.0\.1:8787(\S+)$", "".join(settings), re.M)
    assert counter, "the site's settings show no CounterServiceUrl on port 8787"
    status, body = get(base + counter.group(1))
    if status != 400 or b"sx=" not in body:
        box.fail("the counter address opened by hand answers %d %r, not 400 saying what it needs" % (status, body))
    box.stop()


def database_commands(readme, box):
    for line in readme.splitlines():
        words = line.split()
        for tool in ("createuser", "createdb"):
            if tool in words and words[:3] != ["sudo", "-u", "postgres"]:
                box.fail("README runs %s as the login user: %s" % (tool, line.strip()))


def main(source, build):
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    found = sections(readme)
    box = Checkout(os.path.abspath(source), os.path.abspath(build))
    try:
        for part in (composer, composer_service, local_site):
            part(found, box)
        database_commands(readme, box)
    finally:
        box.stop()
        subprocess.run(["rm", "-rf", box.dir])
    if box.failures:
        sys.exit(1)
    print("README's examples: ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
