#!/usr/bin/python3
"""Reads a table of request framings with our head parser (through
http_head_probe) and with h11, and lists every case where the two disagree:
one accepts what the other refuses or waits on, or both accept but read a
different method, target, header or body length. A disagreement is expected
only where the table says why we differ on purpose; any other, or a listed
difference that no longer shows, fails the run.

usage: h11_differential.py PATH/TO/http_head_probe
"""
import json
import subprocess
import sys

import h11

H = b"Host: x\r\n"
HIDDEN = b"GET /hidden HTTP/1.1\r\nHost: x\r\n\r\n"

STRICTER = "we refuse what two readers could frame differently"

# (name, bytes, why we differ from h11 on purpose, or None)
CASES = [
    ("plain GET", b"GET /a HTTP/1.1\r\n" + H + b"\r\n", None),
    ("query and escapes", b"GET /a%20b?x=1&y=%41 HTTP/1.1\r\n" + H + b"\r\n", None),
    ("absolute form", b"GET http://x/a?b HTTP/1.1\r\n" + H + b"\r\n", None),
    ("HTTP/1.0 without Host", b"GET / HTTP/1.0\r\n\r\n", None),
    ("POST with a length", b"POST /a HTTP/1.1\r\n" + H + b"Content-Length: 5\r\n\r\nhello", None),
    ("length zero", b"POST /a HTTP/1.1\r\n" + H + b"Content-Length: 0\r\n\r\n", None),
    ("head cut short", b"GET /a HTTP/1.1\r\n" + H, None),
    ("request line cut short", b"GET /a HTT", None),
    ("value with inner spaces", b"GET / HTTP/1.1\r\n" + H + b"X: a  b\r\n\r\n", None),
    ("value with trailing space and tab", b"GET / HTTP/1.1\r\n" + H + b"X: a \t\r\n\r\n", None),
    ("empty value", b"GET / HTTP/1.1\r\n" + H + b"X:\r\n\r\n", None),
    ("byte above 127 in a value", b"GET / HTTP/1.1\r\n" + H + b"X: \xe4\xb8\xad\r\n\r\n", None),
    ("HTTP/1.1 without Host", b"GET / HTTP/1.1\r\n\r\n", None),
    ("two Hosts", b"GET / HTTP/1.1\r\n" + H + H + b"\r\n", None),
    ("space before the colon", b"GET / HTTP/1.1\r\n" + H + b"X : y\r\n\r\n", None),
    ("folded header", b"GET / HTTP/1.1\r\n" + H + b"X: a\r\n b\r\n\r\n", "we refuse obsolete line folding (400), as RFC 9112 lets a server"),
    ("control byte in a value", b"GET / HTTP/1.1\r\n" + H + b"X: a\x01b\r\n\r\n", "we refuse control bytes in a value"),
    ("two spaces in the request line", b"GET  / HTTP/1.1\r\n" + H + b"\r\n", None),
    ("space in the target", b"GET /a b HTTP/1.1\r\n" + H + b"\r\n", None),
    ("lengths 0 and 5", b"POST /a HTTP/1.1\r\n" + H + b"Content-Length: 0\r\nContent-Length: 5\r\n\r\n", None),
    ("length list", b"POST /a HTTP/1.1\r\n" + H + b"Content-Length: 5, 5\r\n\r\nhello", STRICTER),
    ("signed length", b"POST /a HTTP/1.1\r\n" + H + b"Content-Length: +5\r\n\r\nhello", None),
    ("hex length", b"POST /a HTTP/1.1\r\n" + H + b"Content-Length: 0x5\r\n\r\nhello", None),
    ("chunked", b"POST /a HTTP/1.1\r\n" + H + b"Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", STRICTER),
    ("length and chunked", b"POST /a HTTP/1.1\r\n" + H + b"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", STRICTER),
    ("GET with a body", b"GET /a HTTP/1.1\r\n" + H + b"Content-Length: " + str(len(HIDDEN)).encode() + b"\r\n\r\n" + HIDDEN,
     STRICTER + " (a GET's body is ignored by some)"),
    ("same lengths twice", b"POST /a HTTP/1.1\r\n" + H + b"Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", STRICTER),
    ("bare LF line ends", b"GET / HTTP/1.1\n" + H.replace(b"\r", b"") + b"\n", "we take only CRLF line ends, as RFC 9112 lets a server"),
    ("empty line before the request", b"\r\nGET / HTTP/1.1\r\n" + H + b"\r\n", None),
    ("unknown method", b"BREW / HTTP/1.1\r\n" + H + b"\r\n", "a method we do not know is answered 501"),
    ("version 1.2", b"GET / HTTP/1.2\r\n" + H + b"\r\n", "we serve 1.0 and 1.1 only (505)"),
    ("version 2.0", b"GET / HTTP/2.0\r\n" + H + b"\r\n", "we serve 1.0 and 1.1 only (505)"),
    ("asterisk target", b"OPTIONS * HTTP/1.1\r\n" + H + b"\r\n", "we serve origin- and absolute-form targets only"),
    ("authority target", b"CONNECT x:443 HTTP/1.1\r\n" + H + b"\r\n", "we serve origin- and absolute-form targets only"),
    ("pipelined", b"GET /a HTTP/1.1\r\n" + H + b"\r\n" + HIDDEN, None),
]


def ours(probe, cases):
    stdin = b"".join(str(len(c[1])).encode() + b"\n" + c[1] for c in cases)
    out = subprocess.run([probe], input=stdin, capture_output=True, check=True).stdout
    verdicts = []
    for line in out.decode().splitlines():
        v = json.loads(line)
        if v["kind"] == "complete":
            verdicts.append(("complete", v["method"], v["target"],
                             [(n.lower(), val) for n, val in v["headers"]], v["body_length"]))
        else:
            verdicts.append((v["kind"], v["status"]))
    return verdicts


def theirs(data):
    conn = h11.Connection(h11.SERVER)
    conn.receive_data(data)
    try:
        event = conn.next_event()
    except h11.RemoteProtocolError as e:
        return ("refused", e.error_status_hint)
    if event is h11.NEED_DATA:
        return ("incomplete", 0)
    headers = [(n.decode("latin-1"), v.decode("latin-1")) for n, v in event.headers]
    lengths = [v for n, v in headers if n == "content-length"]
    chunked = any(n == "transfer-encoding" for n, _ in headers)
    length = "chunked" if chunked else int(lengths[0]) if lengths else 0
    return ("complete", event.method.decode("latin-1"), event.target.decode("latin-1"),
            [(n, v) for n, v in headers], length)


def agree(a, b):
    # Refusals agree whatever status each chose.
    return a == b or (a[0] == b[0] == "refused")


def main():
    verdicts = ours(sys.argv[1], CASES)
    failures = 0
    print("framing | ours | h11 | why")
    for (name, data, why), mine in zip(CASES, verdicts):
        other = theirs(data)
        if agree(mine, other):
            if why:
                print(f"{name} | {mine[0]} | {other[0]} | listed as a difference but none shows")
                failures += 1
            continue
        print(f"{name} | {mine} | {other} | {why or 'UNEXPECTED'}")
        failures += 0 if why else 1
    if len(verdicts) != len(CASES):
        print(f"the probe answered {len(verdicts)} of {len(CASES)} cases")
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
