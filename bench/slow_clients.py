#!/usr/bin/env python3
"""Dashboard latency of the real program while slow clients hold many connections.

Starts build/quillmere (or the program given) on a free port with a fresh home folder, measures
GET /api/dashboard answered one after another with no other load, then again while N
connections trickle a request head one byte a second (and some stop after part of one).

    bench/slow_clients.py [--program build/quillmere] [--clients 200] [--seconds 20]
"""
import argparse
import os
import re
import socket
import statistics
import subprocess
import tempfile
import threading
import time


def start(program, home):
    env = dict(os.environ, HOME=home, QUILLMERE_PORT="0", QUILLMERE_NO_BROWSER="1")
    process = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    match = re.search(r"127\.0\.0\.1:(\d+)", line)
    if not match:
        process.kill()
        raise SystemExit("the program did not start: " + line)
    return process, int(match.group(1))


def dashboard_once(port):
    started = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=30) as connection:
        connection.sendall(f"GET /api/dashboard HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        answer = b""
        while chunk := connection.recv(65536):
            answer += chunk
    if not answer.startswith(b"HTTP/1.0 200"):
        raise SystemExit("unexpected answer: " + answer[:80].decode(errors="replace"))
    return (time.perf_counter() - started) * 1000


def measure(port, seconds):
    latencies = []
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        latencies.append(dashboard_once(port))
    return latencies


def report(name, latencies):
    ordered = sorted(latencies)
    p95 = ordered[max(0, int(len(ordered) * 0.95) - 1)]
    print(f"{name:<34} n={len(ordered):5d}  median {statistics.median(ordered):7.2f} ms  "
          f"p95 {p95:7.2f} ms  max {ordered[-1]:7.2f} ms")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default=os.path.join(os.path.dirname(__file__), "..", "build", "quillmere"))
    parser.add_argument("--clients", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=20)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as home:
        process, port = start(args.program, home)
        try:
            report("no other load", measure(port, min(args.seconds, 5)))
            head = (f"GET /api/dashboard HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Slow: " + "s" * 200).encode()
            slow = [socket.create_connection(("127.0.0.1", port)) for _ in range(args.clients)]
            for index, connection in enumerate(slow):
                if index % 4 == 1:
                    connection.sendall(head[:30])  # part of a head, then silence
            stop = threading.Event()

            def trickle():
                at = 0
                while not stop.is_set() and at < len(head):
                    for connection in slow[::2]:
                        connection.sendall(head[at:at + 1])
                    at += 1
                    stop.wait(1)

            dripper = threading.Thread(target=trickle)
            dripper.start()
            report(f"{args.clients} slow connections", measure(port, args.seconds))
            stop.set()
            dripper.join()
            open_count = 0
            for connection in slow:
                connection.setblocking(False)
                try:
                    open_count += connection.recv(1) != b""
                except BlockingIOError:
                    open_count += 1
                except OSError:
                    pass
                connection.close()
            print(f"slow connections still open at the end: {open_count} of {args.clients}")
        finally:
            process.send_signal(2)
            process.wait(timeout=30)


if __name__ == "__main__":
    main()
