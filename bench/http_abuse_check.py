#!/usr/bin/env python3
"""What any local process can do to `rux serve`, tried for real (a manual check, not run by CI).

  bench/http_abuse_check.py path/to/rux [slow|descriptors|framing|sigterm ...]

slow         2,000 connections that send their head one byte a second; /healthz is asked
             every 100 ms meanwhile. Prints when the slow ones were closed and /healthz's
             slowest answer.
descriptors  rux serve with a descriptor limit of 256 and 400 clients that connect and say
             nothing; prints /healthz's answers and the server's CPU over 5 s.
framing      GET /healthz announcing a 10 MiB body (the body is never sent) and a
             transfer-encoding of gzip; prints the statuses.
sigterm      SIGTERM while wrk loads /healthz with 256 connections; prints the exit code.
"""
import asyncio
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time


def start(rux, descriptor_limit=None):
    data = tempfile.mkdtemp(prefix="rux-abuse-")
    cmd = [rux, "serve", "--data-dir", data, "--listen", "127.0.0.1:0"]
    if descriptor_limit:
        cmd = ["prlimit", f"--nofile={descriptor_limit}", "--"] + cmd
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    port = int(line.rsplit(":", 1)[1])
    return proc, port, data


def stop(proc, data):
    proc.send_signal(signal.SIGTERM)
    code = proc.wait(timeout=30)
    shutil.rmtree(data, ignore_errors=True)
    return code


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


async def healthz(port):
    t0 = time.monotonic()
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(b"GET /healthz HTTP/1.1\r\nhost: 127.0.0.1\r\nconnection: close\r\n\r\n")
    await writer.drain()
    answer = await reader.read()
    writer.close()
    return answer.split(b" ", 2)[1].decode() if answer else "closed", (time.monotonic() - t0) * 1000


async def slow(port, count=2000, seconds=14):
    started = time.monotonic()
    closed_at = []

    async def one():
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port)
        except OSError:
            closed_at.append(None)
            return
        writer.write(b"GET /healthz HTTP/1.1\r\nhost: 127.0.0.1\r\nx-slow: ")
        try:
            while time.monotonic() - started < seconds:
                await asyncio.sleep(1)
                writer.write(b"a")
                await writer.drain()
                if reader.at_eof():
                    break
                try:
                    data = await asyncio.wait_for(reader.read(1), 0.01)
                    if not data:
                        break
                except asyncio.TimeoutError:
                    pass
        except (ConnectionError, OSError):
            pass
        closed_at.append(time.monotonic() - started if time.monotonic() - started < seconds else None)
        writer.close()

    tasks = [asyncio.create_task(one()) for _ in range(count)]
    await asyncio.sleep(1)  # all connected and trickling
    # The probe runs in a process of its own, so that this loop's 2,000 clients do not
    # delay its own measurements.
    probe = subprocess.run([sys.executable, __file__, "probe", str(port), str(seconds - 2)],
                           capture_output=True, text=True)
    await asyncio.gather(*tasks)
    closed = [t for t in closed_at if t is not None]
    print(f"slow: {len(closed)} of {count} slow connections closed by the server, "
          f"the last after {max(closed) if closed else 0:.1f} s; /healthz meanwhile: {probe.stdout.strip()}")


def probe(port, seconds):
    times, statuses = [], {}
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        t0 = time.monotonic()
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b"GET /healthz HTTP/1.1\r\nhost: 127.0.0.1\r\nconnection: close\r\n\r\n")
        answer = b""
        while chunk := s.recv(4096):
            answer += chunk
        s.close()
        times.append((time.monotonic() - t0) * 1000)
        status = answer.split(b" ", 2)[1].decode() if answer else "closed"
        statuses[status] = statuses.get(status, 0) + 1
        time.sleep(0.05)
    times.sort()
    print(f"answers {statuses}, median {times[len(times) // 2]:.2f} ms, slowest {times[-1]:.2f} ms")


async def descriptors(port, pid, count=400):
    idle = []
    for _ in range(count):
        try:
            idle.append(await asyncio.open_connection("127.0.0.1", port))
        except OSError:
            pass
    await asyncio.sleep(0.5)
    answers = [await healthz(port) for _ in range(20)]
    cpu0, t0 = cpu_seconds(pid), time.monotonic()
    await asyncio.sleep(5)
    cpu = (cpu_seconds(pid) - cpu0) / (time.monotonic() - t0)
    statuses = {}
    for status, _ in answers:
        statuses[status] = statuses.get(status, 0) + 1
    print(f"descriptors: {len(idle)} idle clients connected; /healthz answers {statuses}, "
          f"slowest {max(ms for _, ms in answers):.1f} ms; server CPU over 5 s {cpu * 100:.1f}% of a core")
    for _, writer in idle:
        writer.close()


def framing(port):
    def ask(head):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(head)
        s.settimeout(5)
        answer = s.recv(4096)
        s.close()
        return answer.split(b"\r\n", 1)[0].decode()

    print("framing: GET /healthz with content-length 10 MiB, body not sent:",
          ask(b"GET /healthz HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-length: 10485760\r\n\r\n"))
    print("framing: transfer-encoding gzip:",
          ask(b"POST /v1/auth/info HTTP/1.1\r\nhost: 127.0.0.1\r\ntransfer-encoding: gzip\r\n\r\n"))


def sigterm(rux):
    proc, port, data = start(rux)
    wrk = subprocess.Popen(["wrk", "-t4", "-c256", "-d6s", f"http://127.0.0.1:{port}/healthz"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2)
    t0 = time.monotonic()
    code = stop(proc, data)
    print(f"sigterm: exit code {code} after {(time.monotonic() - t0) * 1000:.0f} ms under wrk load")
    wrk.wait()


def main():
    if sys.argv[1] == "probe":
        return probe(int(sys.argv[2]), float(sys.argv[3]))
    rux = sys.argv[1]
    checks = sys.argv[2:] or ["slow", "descriptors", "framing", "sigterm"]
    for check in checks:
        if check == "sigterm":
            sigterm(rux)
            continue
        proc, port, data = start(rux, 256 if check == "descriptors" else None)
        if check == "slow":
            asyncio.run(slow(port))
        elif check == "descriptors":
            asyncio.run(descriptors(port, proc.pid))
        elif check == "framing":
            framing(port)
        print(f"  (exit code {stop(proc, data)})")


if __name__ == "__main__":
    main()
