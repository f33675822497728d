"""The composer service under a hostile client, scaled to a small machine:
each attack runs against the real service, and its bounds are checked on
the process itself (peak and settled RSS from /proc, the worker freed, a
bystander served within a second). Prints one line of figures per attack.

usage: hostile_test.py MUGSMITH_COMPOSE [README.md]"""

import base64
import http.client
import json
import os
import signal
import socket
import struct
import sys
import threading
import time
import zlib

from service_support import Service, request

BUDGET_MB = 512
# The budget and the 15 % the issue of hostile clients allows above it.
PEAK_MB = BUDGET_MB * 1.15
SCENE_HEADERS = {"Content-Type": "application/json"}
LIGHT = json.dumps({"body": {"asset": "body/熊猫人/no face/1.png"}, "top": "x", "format": "png"}).encode()
# About two seconds of work: a moving body of 33 frames zoomed, a moving face
# turned, GIF frames at 2048.
FIRE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform", "corpus", "giflib", "fire.gif")
with open(FIRE, "rb") as f:
    HEAVY = json.dumps({
        "body": {"data": base64.b64encode(f.read()).decode(), "zoom": 4},
        "faces": [{"asset": "face/生气/7.gif", "zoom": 3, "x": 100, "y": 0, "angle": 30}],
        "top": "我就静静地看着你", "width": 2048, "height": 2048, "format": "gif"}).encode()

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what)


def memory_of(pid):
    """(current RSS, peak RSS) in MB, from /proc."""
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            name, _, value = line.partition(":")
            fields[name] = value
    return int(fields["VmRSS"].split()[0]) / 1024, int(fields["VmHWM"].split()[0]) / 1024


def clients_each(count, client):
    """Runs client(0) .. client(count - 1) side by side and waits for all."""
    threads = [threading.Thread(target=client, args=(k,)) for k in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def gif(width, height, comment=b""):
    """A GIF whose screen claims `width` x `height` around one pixel, with
    `comment` in a comment block (which makes each one distinct)."""
    blocks = b"".join(bytes([len(comment[at:at + 255])]) + comment[at:at + 255] for at in range(0, len(comment), 255))
    return (b"GIF89a" + struct.pack("<HH", width, height) + b"\x80\x00\x00" + b"\x00\x00\x00\xff\xff\xff"
            + b"\x21\xfe" + blocks + b"\x00"
            + b",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")


def big_gif(comment):
    """About 70 bytes that decode to 159 MB: 6300 x 6300 pixels."""
    return gif(6300, 6300, comment.encode())


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, private=b"", depth=8, colour=2, interlaced=False):
    """A valid black PNG made row by row (never whole in memory). `private`
    goes in a chunk of its own that decoders skip; a 16-bit RGBA one
    (colour 6) interlaced, each row Paeth-filtered, is among the slowest
    to decode for its size."""
    channels = {0: 1, 2: 3, 6: 4}[colour]
    passes = ([(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
              if interlaced else [(0, 0, 1, 1)])
    packer = zlib.compressobj(1)
    data = []
    for x0, y0, dx, dy in passes:
        columns, rows = (width - x0 + dx - 1) // dx, (height - y0 + dy - 1) // dy
        if columns > 0 and rows > 0:
            row = b"\x04" + bytes(columns * channels * depth // 8)
            data.extend(packer.compress(row) for _ in range(rows))
    data.append(packer.flush())
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + (png_chunk(b"prVt", private) if private else b"")
            + png_chunk(b"IDAT", b"".join(data)) + png_chunk(b"IEND", b""))


def picture(data, zoom=0.05):
    return {"data": base64.b64encode(data).decode(), "zoom": zoom}


def post(port, body, timeout=30):
    try:
        status, headers, answer = request(port, "POST", "/v1/compose", body, SCENE_HEADERS, timeout=timeout)
        return status, headers, answer
    except OSError as e:
        return -1, {}, str(e).encode()


def error_code(answer):
    try:
        return json.loads(answer)["error"]["code"]
    except (ValueError, KeyError, TypeError):
        return ""


class Bystander(threading.Thread):
    """A client composing a light scene every 250 ms; keeps each answer's
    status, how long it took and when it was sent."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.answers = []
        self.stopping = False

    def run(self):
        while not self.stopping:
            start = time.monotonic()
            status, _, _ = post(self.port, LIGHT, timeout=10)
            self.answers.append((status, time.monotonic() - start, start))
            time.sleep(max(0.0, 0.25 - (time.monotonic() - start)))

    def stop(self):
        self.stopping = True
        self.join()
        return self.answers


def kept_pictures(binary):
    # Distinct scenes of pictures that decode to 159 MB each and are drawn
    # tiny: what the caches keep of them must stay within their shares.
    with Service(binary, "--memory-mb", str(BUDGET_MB), "--workers", "2") as s:
        before, _ = memory_of(s.process.pid)
        statuses = []
        lock = threading.Lock()

        def client(k):
            for i in range(k, 40, 2):
                status, _, _ = post(s.port, json.dumps({"body": picture(big_gif("%03d" % i))}).encode())
                with lock:
                    statuses.append(status)

        clients_each(2, client)
        time.sleep(1.0)
        settled, peak = memory_of(s.process.pid)
        drawn = statuses.count(200)
        print("kept pictures: 40 scenes of 6300 x 6300 GIFs: %d drawn, others %s; RSS %.0f MB before, peak %.0f MB, "
              "%.0f MB after 1 s idle (budget %d MB)" % (drawn, sorted(set(statuses) - {200}), before, peak, settled,
                                                         BUDGET_MB))
        check(drawn >= 20 and set(statuses) <= {200, 503}, "kept pictures: answers %s" % statuses)
        check(peak <= PEAK_MB, "kept pictures: peak RSS %.0f MB over %.0f" % (peak, PEAK_MB))
        check(settled <= before + BUDGET_MB / 4, "kept pictures: %.0f MB held after the scenes" % settled)


def one_scene_of_many(binary):
    # One scene naming 16 such pictures: refused before they are all decoded.
    with Service(binary, "--memory-mb", str(BUDGET_MB), "--workers", "1") as s:
        scene = {"body": picture(big_gif("body")), "faces": [picture(big_gif("f%02d" % i)) for i in range(15)]}
        start = time.monotonic()
        status, _, answer = post(s.port, json.dumps(scene).encode())
        took = time.monotonic() - start
        _, peak = memory_of(s.process.pid)
        print("one scene of 16 6300 x 6300 GIFs (%d bytes): %d %s in %.2f s, peak RSS %.0f MB" %
              (len(json.dumps(scene)), status, error_code(answer), took, peak))
        check(status == 413 and error_code(answer) == "too_large", "one scene: %d %s" % (status, answer[:200]))
        check(peak <= PEAK_MB, "one scene: peak RSS %.0f MB over %.0f" % (peak, PEAK_MB))


def heavy_scenes(binary):
    # A burst of heavy scenes, more than the workers, past their deadline:
    # once they are answered 504 the workers are free again, and a
    # bystander composing all along is served within a second from then on.
    with Service(binary, "--memory-mb", str(BUDGET_MB), "--workers", "2", "--deadline-ms", "500") as s:
        statuses = []
        attackers = [threading.Thread(target=lambda: statuses.append(post(s.port, HEAVY)[0])) for _ in range(6)]
        bystander = Bystander(s.port)
        start = time.monotonic()
        for t in attackers:
            t.start()
        bystander.start()
        for t in attackers:
            t.join()
        time.sleep(2.5 - (time.monotonic() - start))
        answers = bystander.stop()
        _, peak = memory_of(s.process.pid)
        # Sent once every heavy one was past its deadline (and its worker
        # had its 100 ms to stop).
        judged = [(a, t) for a, t, sent in answers if sent - start >= 0.6]
        slowest = max(t for _, t in judged)
        print("heavy scenes: 6 at once on 2 workers at a 500 ms deadline: answered %s; bystander from 0.6 s on: "
              "%d of %d answered 200, slowest %.2f s; peak RSS %.0f MB" %
              (sorted(statuses), sum(1 for a, _ in judged if a == 200), len(judged), slowest, peak))
        check(set(statuses) <= {504, 503}, "heavy scenes: answers %s" % sorted(statuses))
        check(judged and all(a == 200 for a, _ in judged) and slowest < 1.0,
              "heavy scenes: bystander got %s" % [(a, round(t, 2)) for a, t in judged])
        check(peak <= PEAK_MB, "heavy scenes: peak RSS %.0f MB over %.0f" % (peak, PEAK_MB))


def heavy_painting(binary):
    # Four clients each sending distinct heavy 2048 scenes one after the
    # other: captions with wide outlines, a big picture, a moving picture
    # made a 2048 GIF. What painting and encoding take is reserved before
    # they start, and a scene that finds it held waits for it: the peak
    # stays within the budget while most scenes are drawn.
    budget = 256
    with open(FIRE, "rb") as f:
        fire = f.read()

    def scene(client, k):
        text = "我就静静地看着你 %d-%d " % (client, k) * 3
        outlined = {"text": text, "size": 40, "color": "#ffffff", "box": [0, 0, 400, 200],
                    "outline": {"color": "#000000", "width": 30}, "fit": True}
        kind = (client + k) % 3
        if kind == 0:
            body = {"body": {"asset": "body/熊猫人/no face/1.png"}, "top": outlined,
                    "bottom": dict(outlined, box=[0, 200, 400, 200]), "format": "png"}
        elif kind == 1:
            # 27 MB decoded, distinct bytes so that each one is decoded again.
            body = {"body": picture(png(2600, 2600, b"%d-%d" % (client, k)), 1), "top": outlined, "format": "jpeg"}
        else:
            body = {"body": {"data": base64.b64encode(fire).decode(), "zoom": 4}, "top": outlined, "format": "gif"}
        return json.dumps(dict(body, width=2048, height=2048)).encode()

    with Service(binary, "--memory-mb", str(budget), "--workers", "4") as s:
        statuses = []
        lock = threading.Lock()

        def client(c):
            for k in range(3):
                status, _, answer = post(s.port, scene(c, k), timeout=60)
                with lock:
                    statuses.append((status, error_code(answer)))

        start = time.monotonic()
        clients_each(4, client)
        took = time.monotonic() - start
        _, peak = memory_of(s.process.pid)
        alive = s.process.poll() is None
        drawn = sum(1 for st, _ in statuses if st == 200)
        print("heavy painting: 4 clients x 3 scenes at 2048 (wide outlines, a 2600 x 2600 picture, a GIF) on 4 workers: "
              "%d drawn, others %s in %.1f s; peak RSS %.0f MB (budget %d MB)" %
              (drawn, sorted(st for st in statuses if st[0] != 200), took, peak, budget))
        check(alive, "heavy painting: the service ended")
        check(drawn >= len(statuses) * 3 // 4 and all(st in (200, 503) for st, _ in statuses),
              "heavy painting: answers %s" % statuses)
        check(peak <= budget * 1.15, "heavy painting: peak RSS %.0f MB over %.0f" % (peak, budget * 1.15))


def large_png(binary):
    # A valid PNG of 49 megapixels that takes most of a second to decode, at
    # a deadline shorter than that: the worker gives it up between rows, so
    # the light scene queued behind it, whose deadline ends 150 ms after the
    # PNG's, is served.
    with Service(binary, "--memory-mb", str(BUDGET_MB), "--workers", "1", "--deadline-ms", "300") as s:
        outcomes = []
        for attempt in range(2):
            # Distinct bytes: one decoded whole would be drawn from the cache.
            slow = png(7000, 7000, b"%d" % attempt, depth=16, colour=6, interlaced=True)
            heavy = {}
            scene = json.dumps({"body": picture(slow, 0.01)}).encode()
            sender = threading.Thread(target=lambda: heavy.update(status=post(s.port, scene)[0]))
            sender.start()
            time.sleep(0.15)
            start = time.monotonic()
            status, _, answer = post(s.port, LIGHT)
            outcomes.append((heavy, status, error_code(answer), time.monotonic() - start))
            sender.join()
        print("large PNG: %d bytes of 7000 x 7000 at a 300 ms deadline on 1 worker: answered %s; the light scene "
              "behind it: %s" % (len(slow), [h.get("status") for h, _, _, _ in outcomes],
                                 ["%d %s in %.2f s" % (st, code, took) for _, st, code, took in outcomes]))
        check(all(h.get("status") == 504 for h, _, _, _ in outcomes), "large PNG: answered %s" % outcomes)
        check(all(st == 200 for _, st, _, _ in outcomes), "large PNG: the light scene got %s" % outcomes)


def kept_photos(binary):
    # Distinct photos sent to find their faces, each kept to be named by its
    # id: what the store keeps stays within its share. The smallest budget
    # the process's own 80 MB leave room in, so that the store's share
    # shows beside them.
    budget = 128
    with Service(binary, "--memory-mb", str(budget), "--workers", "2") as s:
        before, _ = memory_of(s.process.pid)
        statuses = []
        lock = threading.Lock()

        def client(k):
            for i in range(k, 40, 2):
                photo = png(64, 64, (b"%03d" % i) * (5 * 1024 * 1024 // 3))
                try:
                    status = request(s.port, "POST", "/v1/faces", photo, {"Content-Type": "image/png"})[0]
                except OSError:
                    status = -1
                with lock:
                    statuses.append(status)

        clients_each(2, client)
        time.sleep(1.0)
        settled, peak = memory_of(s.process.pid)
        print("kept photos: 40 distinct photos of 5 MB: answered %s; RSS %.0f MB before, peak %.0f MB, %.0f MB after "
              "1 s idle (budget %d MB)" % (sorted(set(statuses)), before, peak, settled, budget))
        check(statuses.count(200) == 40, "kept photos: answers %s" % statuses)
        check(peak <= budget * 1.15, "kept photos: peak RSS %.0f MB over %.0f" % (peak, budget * 1.15))
        check(settled <= before + budget / 4, "kept photos: %.0f MB held after the photos" % settled)


def connect(port, source="127.0.0.1"):
    sock = socket.socket()
    sock.bind((source, 0))
    sock.connect(("127.0.0.1", port))
    return sock


def ended(sock):
    """Whether the server answered or closed the connection."""
    sock.setblocking(False)
    try:
        sock.recv(4096)
        return True
    except BlockingIOError:
        return False
    except OSError:
        return True


def slow_clients(binary):
    # Connections trickling their heads a byte a second fill every place
    # (one address, allowed as many as a balancer), beside an honest upload
    # slower than a head may take: the bystander is served within a second
    # throughout, the trickling heads are cut (to make room, or after 5 s),
    # and the upload goes through.
    with Service(binary, "--memory-mb", str(BUDGET_MB), "--workers", "2", "--max-connections", "200",
                 "--max-per-address", "1000") as s:
        trickling = []
        for _ in range(200):
            try:
                trickling.append(connect(s.port, "127.0.0.2"))
            except OSError:
                break
        head = b"POST /v1/compose HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        for i in range(2):
            for sock in trickling:
                sock.send(head[i:i + 1])
            time.sleep(0.6)
        bystander = Bystander(s.port)
        bystander.start()
        upload = json.dumps({"body": picture(gif(100, 100, b"c" * 500000), 1)}).encode()
        honest = {}

        def upload_slowly():
            sock = connect(s.port, "127.0.0.3")
            start = time.monotonic()
            sock.sendall(b"POST /v1/compose HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                         b"Content-Length: %d\r\n\r\n" % len(upload))
            for at in range(0, len(upload), 10000):
                sock.sendall(upload[at:at + 10000])
                time.sleep(0.1)  # 100 KB/s: about 7 s in all
            sock.settimeout(30)
            reply = sock.recv(200)
            honest["status"] = int(reply.split()[1]) if reply.startswith(b"HTTP/1.1 ") else -1
            honest["took"] = time.monotonic() - start
            sock.close()

        uploader = threading.Thread(target=upload_slowly)
        uploader.start()
        start = time.monotonic()
        for i in range(2, 10):
            for sock in trickling:
                try:
                    sock.send(head[i:i + 1])
                except OSError:
                    pass
            time.sleep(1)
        cut = sum(1 for sock in trickling if ended(sock))
        uploader.join()
        answers = bystander.stop()
        for sock in trickling:
            sock.close()
        slowest = max(t for _, t, _ in answers)
        print("slow clients: %d heads trickled at the connection cap, %d of them ended within %.0f s; bystander %d of %d "
              "answered 200, slowest %.2f s; a %d KB upload at 100 KB/s: %s in %.1f s" %
              (len(trickling), cut, time.monotonic() - start, sum(1 for a, _, _ in answers if a == 200), len(answers),
               slowest, len(upload) // 1000, honest.get("status"), honest.get("took", 0)))
        check(all(a == 200 for a, _, _ in answers) and slowest < 1.0,
              "slow clients: bystander got %s" % [(a, round(t, 2)) for a, t, _ in answers if a != 200 or t >= 1])
        check(cut == len(trickling), "slow clients: %d of %d trickling heads still open after 8 s" %
              (len(trickling) - cut, len(trickling)))
        check(honest.get("status") == 200, "slow clients: the honest upload got %s" % honest)


def held_bodies(binary):
    # Connections holding a 20 MB body but its last 10 bytes: what they
    # buffer together stays within the bodies' share, the rest are told 503
    # at once, and nothing stays after they left.
    with Service(binary, "--memory-mb", str(BUDGET_MB), "--workers", "2") as s:
        before, _ = memory_of(s.process.pid)
        length = 20 * 1024 * 1024
        chunk = b"x" * (1024 * 1024)
        held, refused = [], 0
        for i in range(60):
            sock = connect(s.port, "127.0.0.%d" % (2 + i % 4))
            sock.sendall(b"POST /v1/compose HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                         b"Content-Length: %d\r\n\r\n" % length)
            sock.settimeout(0.2)
            try:
                reply = sock.recv(100)
                if reply.startswith(b"HTTP/1.1 503"):
                    refused += 1
                    sock.close()
                    continue
            except socket.timeout:
                pass
            sock.settimeout(30)
            try:
                for _ in range(19):
                    sock.sendall(chunk)
                sock.sendall(chunk[:len(chunk) - 10])
            except OSError:
                refused += 1
                sock.close()
                continue
            held.append(sock)
        time.sleep(0.5)
        holding, peak = memory_of(s.process.pid)
        for sock in held:
            sock.close()
        time.sleep(1.5)
        settled, _ = memory_of(s.process.pid)
        print("held bodies: 60 connections of 20 MB bodies: %d held, %d refused at once; RSS %.0f MB before, "
              "%.0f MB holding, peak %.0f MB, %.0f MB after they left" % (len(held), refused, before, holding, peak,
                                                                         settled))
        check(peak <= PEAK_MB, "held bodies: peak RSS %.0f MB over %.0f" % (peak, PEAK_MB))
        check(refused >= 60 - BUDGET_MB // 4 // 20, "held bodies: only %d refused" % refused)
        check(settled <= before + 64, "held bodies: %.0f MB held after they left" % settled)


def stopping(binary):
    # SIGTERM amid 40 clients composing: every request the service took is
    # answered (200, or 503 for those still waiting), none closed unanswered,
    # and once it stops listening new clients are refused at once.
    s = Service(binary, "--memory-mb", str(BUDGET_MB), "--workers", "2")
    scene = json.dumps({"body": {"asset": "body/熊猫人/no face/1.png"}, "faces": [{"asset": "face/开心/1.png"}],
                        "top": "我就静静地看着你", "width": 800, "height": 800}).encode()
    outcomes = {"answered": [], "unanswered": 0, "refused": 0}
    lock = threading.Lock()
    ending = threading.Event()

    def client():
        while not ending.is_set():
            connection = http.client.HTTPConnection("127.0.0.1", s.port, timeout=30)
            try:
                connection.connect()
            except OSError:
                with lock:
                    outcomes["refused"] += 1
                time.sleep(0.02)
                continue
            try:
                connection.request("POST", "/v1/compose", body=scene, headers=SCENE_HEADERS)
                status = connection.getresponse().status
                with lock:
                    outcomes["answered"].append(status)
            except (OSError, http.client.HTTPException):
                with lock:
                    outcomes["unanswered"] += 1
            finally:
                connection.close()

    clients = [threading.Thread(target=client) for _ in range(40)]
    for t in clients:
        t.start()
    time.sleep(1.0)
    s.process.send_signal(signal.SIGTERM)
    start = time.monotonic()
    code = s.process.wait(15)
    took = time.monotonic() - start
    time.sleep(0.3)
    ending.set()
    for t in clients:
        t.join()
    answered = outcomes["answered"]
    print("stopping: SIGTERM amid 40 clients: ended in %.2f s with %d; %d answered 200, %d answered 503, "
          "%d closed unanswered, %d connects refused" %
          (took, code, answered.count(200), answered.count(503), outcomes["unanswered"], outcomes["refused"]))
    check(code == 0, "stopping: exit code %s" % code)
    check(outcomes["unanswered"] == 0, "stopping: %d requests closed unanswered" % outcomes["unanswered"])
    check(set(answered) <= {200, 503}, "stopping: answers %s" % sorted(set(answered)))


def main():
    binary = sys.argv[1]
    start = time.monotonic()
    for attack in (kept_pictures, kept_photos, one_scene_of_many, heavy_scenes, heavy_painting, large_png, slow_clients, held_bodies,
                   stopping):
        attack(binary)
    print("hostile clients: %d failures in %.0f s" % (len(failures), time.monotonic() - start))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
