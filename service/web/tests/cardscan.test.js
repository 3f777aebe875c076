// cardscan.js under Node: its answers and errors against a stub of the service's HTTP side, and the
// reopening of the event socket (a scripted stand-in for the browser's WebSocket) with back-off.
import assert from "node:assert/strict";
import http from "node:http";
import { after, before, describe, test } from "node:test";

import CardScan, { CardScanError, codes, reconnectDelay } from "../cardscan.js";

// The stub answers by "METHOD path": [status, body text, content type]; it records each request.
const routes = {
  "GET /v1/status": [200, JSON.stringify({ service: "cardscan-service", devices: [1, 2] })],
  "GET /v1/scanners": [200, JSON.stringify({ devices: [1, 2] })],
  "POST /v1/scanners/1/scan": [200, JSON.stringify({ device: 1, photo: "/v1/images/aa", images: [{ side: "front", url: "/v1/images/bb" }, { side: "back", url: "/v1/images/cc" }] })],
  "POST /v1/scanners/2/scan": [200, JSON.stringify({ device: 2, photo: null, images: [] })],
  "POST /v1/scanners/9/scan": [404, JSON.stringify({ error: { code: 1, text: "NO Device" } })],
  "POST /v1/scanners/3/scan": [409, JSON.stringify({ error: { code: 1006, text: "Device busy" } })],
  "POST /v1/scanners/4/scan": [504, JSON.stringify({ error: { code: 6, text: "Timeout error" } })],
  "POST /v1/scanners/5/scan": [502, "<html>Bad gateway</html>", "text/html"],
  "POST /v1/scanners/6/scan": [200, "not json", "text/plain"],
  "POST /v1/scanners/7/scan": [500, JSON.stringify({ error: "no code" })],
  "POST /v1/reader/read": [504, JSON.stringify({ error: { code: 128, text: "No card found", source: "reader" } })],
  "POST /v1/scanners/1/cancel": [200, JSON.stringify({ device: 1, cancelled: true })],
};
// A scan that waits for its card: answered only if its client is still there after 3 s.
const slowScan = "POST /v1/scanners/8/scan";
const abandoned = [];
const requests = [];
let server;
let url;

before(async () => {
  server = http.createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      requests.push({ method: request.method, path: request.url, body, language: request.headers["accept-language"] });
      if (`${request.method} ${request.url}` === slowScan) {
        const timer = setTimeout(() => response.end("{}"), 3000);
        response.on("close", () => {
          if (!response.writableEnded) abandoned.push(request.url);
          clearTimeout(timer);
        });
        return;
      }
      const [status, text, type] = routes[`${request.method} ${request.url}`] ?? [404, JSON.stringify({ error: { code: 1001, text: "Unknown path" } })];
      response.writeHead(status, { "Content-Type": type ?? "application/json" });
      response.end(text);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  url = `http://127.0.0.1:${server.address().port}`;
});

after(() => server.close());

// A WebSocket stand-in: each socket the client makes is kept; the test opens, fails or drops it.
class ScriptedSocket {
  static made = [];
  constructor(address) {
    this.address = address;
    this.sent = [];
    this.madeAt = Date.now();
    ScriptedSocket.made.push(this);
  }
  send(text) { this.sent.push(JSON.parse(text)); }
  close() { this.closedByClient = true; }
  open() { this.onopen?.(); }
  drop() { this.onclose?.({ code: 1006 }); }
  deliver(message) { this.onmessage?.({ data: JSON.stringify(message) }); }
}

async function connected(options = {}) {
  ScriptedSocket.made = [];
  const connecting = CardScan.connect({ url, WebSocket: ScriptedSocket, backoff: { initialMs: 5, maxMs: 20 }, ...options });
  await until(() => ScriptedSocket.made.length === 1);
  ScriptedSocket.made[0].open();
  return connecting;
}

async function until(condition, ms = 2000) {
  const end = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > end) throw new Error("waited in vain");
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
}

describe("answers and errors", () => {
  test("a scan's image URLs are made absolute, its options and language sent", async () => {
    const scanner = await connected({ language: "en" });
    assert.deepEqual(await scanner.devices(), [1, 2]);
    const card = await scanner.scan(1, { recognise: "permit", format: "png" });
    assert.equal(card.photo, `${url}/v1/images/aa`);
    assert.deepEqual(card.images.map((image) => image.url), [`${url}/v1/images/bb`, `${url}/v1/images/cc`]);
    const sent = requests.at(-1);
    assert.deepEqual(JSON.parse(sent.body), { recognise: "permit", format: "png" });
    assert.equal(sent.language, "en");
    assert.equal((await scanner.scan(2)).photo, null);  // no photo stays none
    scanner.close();
  });

  // Each failing answer becomes a CardScanError with the service's code and text, its status and
  // where the code comes from; answers that are not the service's errors get the client's 1102.
  const failures = [
    { what: "unknown device", call: (s) => s.scan(9), code: 1, status: 404, text: "NO Device", source: "service" },
    { what: "device busy", call: (s) => s.scan(3), code: 1006, status: 409, text: "Device busy", source: "service" },
    { what: "no card in time", call: (s) => s.scan(4), code: 6, status: 504, text: "Timeout error", source: "service" },
    { what: "the reader's own code", call: (s) => s.readChip(), code: 128, status: 504, text: "No card found", source: "reader" },
    { what: "a page instead of JSON", call: (s) => s.scan(5), code: 1102, status: 502, text: "Unexpected answer from the card service", source: "client" },
    { what: "success without JSON", call: (s) => s.scan(6), code: 1102, status: 200, text: "Unexpected answer from the card service", source: "client" },
    { what: "an error without a code", call: (s) => s.scan(7), code: 1102, status: 500, text: "Unexpected answer from the card service", source: "client" },
  ];
  for (const failure of failures) {
    test(failure.what, async () => {
      const scanner = await connected({ language: "en" });
      await assert.rejects(failure.call(scanner), (error) => {
        assert.ok(error instanceof CardScanError);
        assert.deepEqual({ code: error.code, status: error.status, text: error.text, source: error.source },
                         { code: failure.code, status: failure.status, text: failure.text, source: failure.source });
        return true;
      });
      scanner.close();
    });
  }

  test("an aborted call rejects with ABORTED at once, and its request goes (the service ends the scan's wait)", async () => {
    const scanner = await connected({ language: "en" });
    const controller = new AbortController();
    const scanning = scanner.scan("8", { signal: controller.signal, format: "bmp" });
    await until(() => requests.at(-1)?.path === "/v1/scanners/8/scan");
    assert.deepEqual(JSON.parse(requests.at(-1).body), { format: "bmp" });  // the signal is no option of the service
    controller.abort();
    await assert.rejects(scanning, { code: codes.ABORTED, status: 0, source: "client", text: "Cancelled" });
    await until(() => abandoned.includes("/v1/scanners/8/scan"));
    assert.equal(await scanner.cancel(1), true);
    assert.equal(requests.at(-1).path, "/v1/scanners/1/cancel");
    scanner.close();
  });

  // A page the service refuses gets no CORS headers, so its fetch fails as for a service that does
  // not run; a no-cors probe still gets an (opaque) answer from a running service. A browser's
  // refusal to let the page reach the local network fails both, and its permission says so.
  const unreachable = [
    { what: "refused origin", probe: true, permission: "granted", code: 1103, text: /refused this page's origin; add it to \[origins\] allowed/ },
    { what: "local network access denied", probe: false, permission: "denied", code: 1104, text: /Local Network Access/ },
    { what: "not running", probe: false, permission: "granted", code: 1100, text: /Card service unreachable/ },
    { what: "not running, a browser without the permission", probe: false, permission: undefined, code: 1100, text: /unreachable/ },
  ];
  for (const c of unreachable) {
    test(c.what, async () => {
      const fetch = async (address, init) => {
        if (init.mode === "no-cors" && c.probe) return { type: "opaque", status: 0, ok: false };
        throw new TypeError("Failed to fetch");
      };
      const permissions = {
        query: async ({ name }) => {
          if (c.permission === undefined || name !== "local-network-access") throw new TypeError("unknown permission");
          return { state: c.permission };
        },
      };
      await assert.rejects(CardScan.connect({ url, fetch, permissions, WebSocket: ScriptedSocket, language: "en" }), (error) => {
        assert.deepEqual({ code: error.code, status: error.status, source: error.source }, { code: c.code, status: 0, source: "client" });
        assert.match(error.text, c.text);
        return true;
      });
    });
  }

  test("a service that cannot be reached: 1100 in the language asked for, no status", async () => {
    const closed = http.createServer();
    await new Promise((resolve) => closed.listen(0, "127.0.0.1", resolve));
    const address = `http://127.0.0.1:${closed.address().port}`;
    await new Promise((resolve) => closed.close(resolve));
    await assert.rejects(CardScan.connect({ url: address, WebSocket: ScriptedSocket }), { code: 1100, status: 0, text: "无法连接读卡服务", source: "client" });
    await assert.rejects(CardScan.connect({ url: address, WebSocket: ScriptedSocket, language: "en" }), { code: 1100, text: "Card service unreachable" });
  });
});

describe("the event socket", () => {
  test("the back-off doubles from its start up to its limit", () => {
    assert.deepEqual([0, 1, 2, 3, 4, 5, 6, 10].map((n) => reconnectDelay(n)), [250, 500, 1000, 2000, 4000, 8000, 8000, 8000]);
    assert.deepEqual([0, 1, 2, 3].map((n) => reconnectDelay(n, { initialMs: 100, maxMs: 300, factor: 3 })), [100, 300, 300, 300]);
  });

  test("reopened with growing waits while the service is away, from the start again once back", async () => {
    const scanner = await connected({ backoff: { initialMs: 20, maxMs: 80 } });
    const states = [];
    scanner.on("connection", (state) => states.push(state));
    await Promise.resolve();
    assert.deepEqual(states, [{ connected: true, attempt: 0, delayMs: 0 }]);  // a new listener hears the state at once
    states.length = 0;
    assert.equal(ScriptedSocket.made[0].address, `${url.replace("http", "ws")}/v1/events`);

    // Each new socket comes no sooner than the wait announced for it.
    const dropped = [];
    const made = () => ScriptedSocket.made.at(-1).madeAt;
    const drop = (socket) => {
      dropped.push(Date.now());
      socket.drop();
    };
    drop(ScriptedSocket.made[0]);  // the service stops
    for (let attempt = 1; attempt <= 3; ++attempt) {
      await until(() => ScriptedSocket.made.length === attempt + 1);
      drop(ScriptedSocket.made[attempt]);  // refused: still away
    }
    await until(() => ScriptedSocket.made.length === 5);
    ScriptedSocket.made[4].open();  // back
    const lastWait = made() - dropped.at(-1);
    drop(ScriptedSocket.made[4]);  // and restarted once more
    await until(() => ScriptedSocket.made.length === 6);
    ScriptedSocket.made[5].open();
    assert.deepEqual(states, [
      { connected: false, attempt: 1, delayMs: 20 },
      { connected: false, attempt: 2, delayMs: 40 },
      { connected: false, attempt: 3, delayMs: 80 },
      { connected: false, attempt: 4, delayMs: 80 },
      { connected: true, attempt: 0, delayMs: 0 },
      { connected: false, attempt: 1, delayMs: 20 },
      { connected: true, attempt: 0, delayMs: 0 },
    ]);
    const waits = ScriptedSocket.made.slice(1).map((socket, i) => socket.madeAt - dropped[i]);
    // Timers may fire up to a millisecond early by the clock's rounding.
    [20, 40, 80, 80, 20].forEach((delay, i) => assert.ok(waits[i] >= delay - 1, `wait ${i}: ${waits[i]} ms, announced ${delay}`));
    assert.ok(lastWait >= 79);
    scanner.close();
    assert.ok(ScriptedSocket.made[5].closedByClient);
  });

  test("presence events reach their listeners; a session ends with the service or with a lost connection", async () => {
    const scanner = await connected({ language: "en" });
    const socket = ScriptedSocket.made[0];
    const heard = [];
    const unsubscribe = scanner.on("card-present", (event) => heard.push(["present", event.device]));
    scanner.on("card-removed", (event) => heard.push(["removed", event.device]));
    socket.deliver({ event: "card-present", device: 2 });
    socket.deliver({ event: "card-removed", device: 2 });
    unsubscribe();
    socket.deliver({ event: "card-present", device: 1 });
    assert.deepEqual(heard, [["present", 2], ["removed", 2]]);

    const cards = [];
    const statuses = [];
    const session = scanner.session(1, { count: 2, format: "bmp", onCard: (card) => cards.push(card), onStatus: (code) => statuses.push(code) });
    assert.deepEqual(socket.sent.at(-1), { start: { device: 1, count: 2, format: "bmp", language: "en" } });
    // One session per device: the second on device 1 is the client's own refusal, with no status.
    await assert.rejects(scanner.session("1").done, { code: codes.SESSION_RUNNING, status: 0, source: "client" });
    const second = scanner.session("2", { count: 1 });  // another device's runs beside it; "2" is device 2
    assert.deepEqual(socket.sent.at(-1), { start: { device: 2, count: 1, language: "en" } });
    socket.deliver({ event: "code", device: 1, code: 19, text: "Device free" });
    socket.deliver({ event: "card", device: 1, index: 1, photo: "/v1/images/dd", images: [] });
    socket.deliver({ event: "card", device: 2, index: 1, images: [] });  // another device's: not this session's
    socket.deliver({ event: "session-ended", device: 1, cards: 1 });
    assert.deepEqual(await session.done, { cards: 1 });
    socket.deliver({ event: "session-ended", device: 2, cards: 1 });
    assert.deepEqual(await second.done, { cards: 1 });
    assert.deepEqual(statuses, [{ code: 19, text: "Device free" }]);
    assert.deepEqual(cards.map((card) => card.photo), [`${url}/v1/images/dd`]);

    // The service's refusal names the device and carries its HTTP status.
    const refused = scanner.session(9);
    socket.deliver({ device: 9, error: { code: 1, text: "NO Device", status: 404 } });
    await assert.rejects(refused.done, { code: 1, text: "NO Device", status: 404, source: "service" });

    const running = scanner.session(1);
    running.stop();
    assert.deepEqual(socket.sent.at(-1), { stop: { device: 1 } });
    socket.drop();
    await assert.rejects(running.done, { code: CardScanError.CONNECTION_LOST, text: "Connection to the card service lost" });
    await assert.rejects(scanner.session(1).done, { code: CardScanError.CONNECTION_LOST });  // not until reconnected
    scanner.close();
  });

  test("closing the scanner settles its sessions; an aborted signal stops a session", async () => {
    const scanner = await connected();
    const socket = ScriptedSocket.made[0];
    const controller = new AbortController();
    const stopped = scanner.session(2, { signal: controller.signal });
    controller.abort();
    assert.deepEqual(socket.sent.at(-1), { stop: { device: 2 } });
    socket.deliver({ event: "session-ended", device: 2, cards: 0 });
    assert.deepEqual(await stopped.done, { cards: 0 });

    const session = scanner.session(1);
    socket.deliver({ event: "card", device: 1, index: 1, images: [] });
    scanner.close();
    assert.ok(socket.closedByClient);
    assert.deepEqual(await session.done, { cards: 1 });
    await assert.rejects(scanner.session(1).done, { code: CardScanError.CONNECTION_LOST });
  });
});
