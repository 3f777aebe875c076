#!/usr/bin/env python3
"""cardscan-service as installed programs meet it: the program itself (through the cross build's
emulator, CARDSCAN_EMULATOR: Wine for the Windows build) on the simulators beside it in BIN, which
replay the recorded cards of BIN/replay. HTTP and WebSocket from this process, standard library
only:

  program_test.py BIN [case ...]     cases: status scan reader session refusals (default: all)

One service serves every case, in order; each scan and session opens the device afresh, which
starts the simulator's feeder with the folder's first card, and the reader gives its first chip."""

import base64
import json
import os
import shlex
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request


def read_cards(folder):
    cards, n = [], 1
    while os.path.exists(os.path.join(folder, f"card-{n}.json")):
        with open(os.path.join(folder, f"card-{n}.json"), encoding="utf-8") as f:
            cards.append(json.load(f))
        n += 1
    return cards


class Service:
    def __init__(self, bin_folder, work):
        self.bin_folder, self.work = bin_folder, work
        self.replay = os.path.join(bin_folder, "replay")
        self.cards = read_cards(self.replay)
        scenario = os.path.join(work, "kv27-sim.ini")
        with open(scenario, "w", encoding="utf-8") as f:
            f.write(f"[scanner]\ndevices = 1\nscanMs = 0\n[feeder]\ncards = -1\ngapMs = 0\nreplay = {self.replay}\n")
        reader = os.path.join(work, "sdtapi-sim.ini")
        with open(reader, "w", encoding="utf-8") as f:
            f.write(f"[reader]\nreplay = {self.replay}\n")
        self.log_path = os.path.join(work, "service.log")
        env = dict(os.environ, KV27_SIM_CONFIG=scenario, SDTAPI_SIM_CONFIG=reader)
        program = os.path.join(bin_folder, "cardscan-service.exe" if os.path.exists(
            os.path.join(bin_folder, "cardscan-service.exe")) else "cardscan-service")
        emulator = shlex.split(os.environ.get("CARDSCAN_EMULATOR", ""))
        self.log_file = open(self.log_path, "w")
        self.process = subprocess.Popen(emulator + [program, "--listen", "127.0.0.1:0"], stdout=subprocess.DEVNULL,
                                        stderr=self.log_file, env=env)
        self.port = self._wait_for_port()

    def _wait_for_port(self):
        deadline = time.time() + 60
        while time.time() < deadline:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    if " listening on 127.0.0.1:" in line:
                        return int(line.rsplit(":", 1)[1])
            if self.process.poll() is not None:
                raise AssertionError("the service ended at start-up:\n" + self.log())
            time.sleep(0.1)
        raise AssertionError("the service did not say where it listens:\n" + self.log())

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log_file.close()

    @property
    def host(self):
        return f"127.0.0.1:{self.port}"

    def request(self, method, path, body=None, headers=None):
        """(status, parsed JSON or raw bytes, headers)"""
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(f"http://{self.host}{path}", data=data, method=method, headers=headers or {})
        if data is not None:
            req.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(req, timeout=60) as answer:
                status, raw, got = answer.status, answer.read(), answer.headers
        except urllib.error.HTTPError as error:
            status, raw, got = error.code, error.read(), error.headers
        if (got.get("Content-Type") or "").startswith("application/json"):
            return status, json.loads(raw), got
        return status, raw, got


class WebSocket:
    """A client of RFC 6455, text frames only, enough for the events route."""

    def __init__(self, host, path, origin):
        address, port = host.rsplit(":", 1)
        self.sock = socket.create_connection((address, int(port)), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: {host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\nOrigin: {origin}\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            head += chunk
        self.status_line = head.split(b"\r\n", 1)[0].decode(errors="replace")
        self.buffer = head.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in head else b""

    @property
    def accepted(self):
        return " 101 " in self.status_line

    def send(self, message):
        payload = json.dumps(message).encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        else:
            header += bytes([0x80 | 126]) + len(payload).to_bytes(2, "big")
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _take(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise AssertionError("the service closed the event connection")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def receive(self):
        """The next text message, parsed."""
        while True:
            first, second = self._take(2)
            length = second & 0x7F
            if length == 126:
                length = int.from_bytes(self._take(2), "big")
            elif length == 127:
                length = int.from_bytes(self._take(8), "big")
            payload = self._take(length)
            if first & 0x0F == 0x1:
                return json.loads(payload)
            if first & 0x0F == 0x8:
                raise AssertionError("the service closed the event connection")

    def close(self):
        self.sock.close()


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def fetch_images(service, answer):
    """Every image and the photo of a scan answer, with the format its URL promises."""
    urls = [image["url"] for image in answer.get("images", [])]
    if answer.get("photo"):
        urls.append(answer["photo"]["url"] if isinstance(answer["photo"], dict) else answer["photo"])
    check(len(urls) >= 2, f"the images and the photo of the scan: {sorted(answer)}")
    for url in urls:
        path = url.split(service.host, 1)[-1]
        status, data, headers = service.request("GET", path)
        check(status == 200 and isinstance(data, bytes), f"GET {path}: {status}")
        magic = {b"\x89PNG": "png", b"\xff\xd8\xff": "jpeg", b"BM": "bmp"}
        check(any(data.startswith(m) for m in magic), f"GET {path}: not an image ({data[:8]!r})")


def case_status(service):
    status, answer, _ = service.request("GET", "/v1/status")
    check(status == 200, f"status: {status}")
    check(answer["scanner"]["loaded"] and answer["reader"]["loaded"], f"libraries not loaded: {answer}")
    check(answer["devices"] == [1], f"devices: {answer['devices']}")


def case_scan(service):
    first = service.cards[0]
    status, answer, headers = service.request("POST", "/v1/scanners/1/scan", {"format": "png", "after": "back"})
    check(status == 200, f"scan: {status} {answer}")
    check(answer["cardType"] == first["document"], f"card type {answer['cardType']}, recorded {first['document']}")
    check(answer["chip"]["idNumber"] == first["chip"]["idNumber"],
          f"chip number {answer['chip'].get('idNumber')}, recorded {first['chip']['idNumber']}")
    check(headers.get("Cache-Control") == "no-store", "a scan is not to be stored")
    fetch_images(service, answer)


def case_reader(service):
    chips = [card for card in service.cards if "chip" in card]
    status, answer, _ = service.request("POST", "/v1/reader/read")
    check(status == 200, f"reader: {status} {answer}")
    check(answer["fields"]["idNumber"] == chips[0]["chip"]["idNumber"],
          f"reader's number {answer['fields'].get('idNumber')}, recorded {chips[0]['chip']['idNumber']}")


def case_session(service):
    """Three cards over the event socket: the folder's first three (the session opens the device
    afresh, and the simulator starts each connection's feeder with the folder's first card)."""
    events = WebSocket(service.host, "/v1/events", f"http://{service.host}")
    check(events.accepted, f"the event upgrade: {events.status_line}")
    events.send({"start": {"device": 1, "count": 3, "format": "jpg", "after": "back"}})
    cards, deadline = [], time.time() + 120
    while time.time() < deadline:
        message = events.receive()
        if message["event"] == "card":
            cards.append(message)
        elif message["event"] == "session-ended":
            check(message["cards"] == 3, f"session ended after {message['cards']} cards")
            break
    events.close()
    check(len(cards) == 3, f"{len(cards)} card messages")
    for message, recorded in zip(cards, service.cards[0:3]):
        check(message.get("cardType") == recorded["document"],
              f"card {message['index']}: {message.get('cardType')}, recorded {recorded['document']}")
        if "chip" in recorded:
            number = message["chip"].get("idNumber") or message["chip"].get("cardNumber")
            check(recorded["chip"]["idNumber"] == number,
                  f"card {message['index']}: chip {message['chip']}, recorded {recorded['chip']['idNumber']}")
        fetch_images(service, message)


def case_refusals(service):
    status, answer, _ = service.request("GET", "/v1/status", headers={"Origin": "https://evil.example"})
    check(status == 403 and answer["error"]["code"] == 1003, f"a foreign origin: {status} {answer}")
    status, answer, _ = service.request("POST", "/v1/scanners/1/scan", {}, headers={"Origin": "https://evil.example"})
    check(status == 403 and answer["error"]["code"] == 1003, f"a foreign origin's scan: {status} {answer}")
    status, answer, _ = service.request("GET", "/v1/status", headers={"Host": f"attacker.example:{service.port}"})
    check(status == 403 and answer["error"]["code"] == 1004, f"a foreign host: {status} {answer}")
    events = WebSocket(service.host, "/v1/events", "https://evil.example")
    check(not events.accepted and " 403 " in events.status_line, f"a foreign origin's upgrade: {events.status_line}")
    events.close()


CASES = {"status": case_status, "scan": case_scan, "reader": case_reader, "session": case_session,
         "refusals": case_refusals}


def main():
    bin_folder = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or list(CASES)
    with tempfile.TemporaryDirectory(prefix="cardscan-program-") as work:
        service = Service(bin_folder, work)
        failed = []
        try:
            for name in names:
                start = time.time()
                try:
                    CASES[name](service)
                    print(f"{name}: ok ({time.time() - start:.1f} s)")
                except (AssertionError, KeyError, OSError) as error:
                    failed.append(name)
                    print(f"{name}: FAILED: {error!r}")
        finally:
            service.stop()
        if failed:
            print("service log:\n" + service.log())
            sys.exit(1)


if __name__ == "__main__":
    main()
