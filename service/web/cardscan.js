// The JavaScript client of the local card service (cardscan-service): an ES module without
// dependencies or a build step, for any page the service lets in (its own counter page, or a page
// of an origin listed in its settings).
//
//   import CardScan from "http://127.0.0.1:18731/cardscan.js";
//   const scanner = await CardScan.connect({ url: "http://127.0.0.1:18731" });
//   const card = await scanner.scan((await scanner.devices())[0], { recognise: "permit" });
//
// Every failure is a CardScanError carrying the service's code and text (or the client's own codes
// 1100 to 1106: the service cannot be reached, refused this page's origin, the browser kept the page
// off the local network, ...). The event socket is reopened with back-off when it drops, for
// example while the service restarts.

// The codes a CardScanError carries, by name: the scanner's (0 to 28), the service's (1001 and up)
// and the client's own (1100 and up).
export const codes = Object.freeze({
  DEVICE_OK: 0, NO_DEVICE: 1, PORT_ERROR: 2, PARAMETER_FILE_ERROR: 3, NOT_INITIALISED: 4, INVALID_PARAMETER: 5,
  TIMEOUT: 6, COVER_OPEN: 7, CARD_JAM: 8, OUT_OF_MEMORY: 9, NO_CARD_INFO: 10, NO_IMAGE: 11, IMAGE_PROCESSING: 12,
  IMAGE_DIRECTION: 13, PORT_CLOSE_ERROR: 14, CARD_DATA_ERROR: 15, SENSOR_CALIBRATION: 16, CIS_CALIBRATION: 18,
  DEVICE_FREE: 19, FIRMWARE_ERROR: 20, POWER_OFF: 22, BOOT_MODE: 23, BACK_BUTTON_UP: 24, RECOGNITION_FAILED: 25,
  UNKNOWN_PATH: 1001, METHOD_NOT_ALLOWED: 1002, ORIGIN_REFUSED_BY_SERVICE: 1003, HOST_REFUSED: 1004, INVALID_REQUEST: 1005,
  DEVICE_BUSY: 1006, UNKNOWN_IMAGE: 1007, LIBRARY_MISSING: 1008, TOO_LARGE: 1009, TOO_MANY_CONNECTIONS: 1010,
  SCAN_CANCELLED: 1011,
  UNREACHABLE: 1100, CONNECTION_LOST: 1101, UNEXPECTED_ANSWER: 1102, ORIGIN_REFUSED: 1103,
  LOCAL_NETWORK_BLOCKED: 1104, ABORTED: 1105, SESSION_RUNNING: 1106,
});

const CLIENT_TEXTS = {
  1100: { zh: "无法连接读卡服务", en: "Card service unreachable" },
  1101: { zh: "与读卡服务的连接已断开", en: "Connection to the card service lost" },
  1102: { zh: "读卡服务的应答无法识别", en: "Unexpected answer from the card service" },
  1103: {
    zh: "读卡服务拒绝了本页面的来源：请将其加入服务设置 [origins] allowed",
    en: "The card service refused this page's origin; add it to [origins] allowed in the service's settings",
  },
  1104: {
    zh: "浏览器不允许本页面访问本机网络：请在网站设置中允许“本地网络访问”",
    en: "The browser does not let this page reach the local network: allow Local Network Access in the site's settings",
  },
  1105: { zh: "已取消", en: "Cancelled" },
  1106: { zh: "该设备已有连续扫描", en: "A session already runs on this device" },
};

export class CardScanError extends Error {
  constructor(code, text, { status = 0, source = "service" } = {}) {
    super(text);
    this.name = "CardScanError";
    this.code = code;
    this.text = text;
    this.status = status;
    this.source = source;
  }
}
CardScanError.UNREACHABLE = codes.UNREACHABLE;
CardScanError.CONNECTION_LOST = codes.CONNECTION_LOST;
CardScanError.UNEXPECTED_ANSWER = codes.UNEXPECTED_ANSWER;
CardScanError.ORIGIN_REFUSED = codes.ORIGIN_REFUSED;
CardScanError.LOCAL_NETWORK_BLOCKED = codes.LOCAL_NETWORK_BLOCKED;
CardScanError.ABORTED = codes.ABORTED;
CardScanError.SESSION_RUNNING = codes.SESSION_RUNNING;

// The client's own errors have no HTTP status: no answer of the service stands behind them.
function clientError(code, language, status = 0) {
  return new CardScanError(code, CLIENT_TEXTS[code][language === "en" ? "en" : "zh"], { status, source: "client" });
}

// A device number as the service names it: 1 and "1" are the same device.
function deviceNumber(device) {
  return typeof device === "string" && /^[0-9]{1,6}$/.test(device) ? Number(device) : device;
}

// The error an answer stands for: the service's {"error": {"code", "text", "source"?}}, else the
// client's "unexpected answer".
export function errorFromAnswer(status, body, language) {
  const error = body && typeof body === "object" ? body.error : undefined;
  if (error && Number.isInteger(error.code) && typeof error.text === "string")
    return new CardScanError(error.code, error.text, { status, source: error.source === "reader" ? "reader" : "service" });
  return clientError(CardScanError.UNEXPECTED_ANSWER, language, status);
}

// The wait before the n-th attempt (0: the first) to reopen the event socket.
export function reconnectDelay(attempt, { initialMs = 250, maxMs = 8000, factor = 2 } = {}) {
  return Math.min(maxMs, Math.round(initialMs * Math.pow(factor, Math.max(0, attempt))));
}

function absolute(url, base) {
  return typeof url === "string" && url !== "" ? new URL(url, base).href : url;
}

// Image and photo URLs of a card made absolute, so that a page of another origin can show them.
function resolveCard(card, base) {
  if (!card || typeof card !== "object") return card;
  if ("photo" in card) card.photo = absolute(card.photo, base);
  if (Array.isArray(card.images)) for (const image of card.images) image.url = absolute(image.url, base);
  return card;
}

class Session {
  constructor(scanner, device, options) {
    const { count = 0, onCard, onStatus, signal, ...scanOptions } = options;
    this.device = deviceNumber(device);
    device = this.device;
    this.cards = 0;
    this._scanner = scanner;
    this._onCard = onCard;
    this._onStatus = onStatus;
    this.done = new Promise((resolve, reject) => {
      this._resolve = resolve;
      this._reject = reject;
    });
    this._start = { device, count, ...scanOptions, language: scanner.language };
    // An aborted signal stops the session as stop() does.
    this._signal = signal;
    if (signal) {
      this._onAbort = () => this.stop();
      signal.addEventListener("abort", this._onAbort, { once: true });
    }
  }

  // Asks the service to end the session; `done` settles when it has.
  stop() {
    if (this._settled) return this.done;
    this._scanner._send({ stop: { device: this.device } });
    return this.done;
  }

  _message(message) {
    if (message.error) {
      const status = Number.isInteger(message.error.status) ? message.error.status : 0;
      return this._finish(errorFromAnswer(status, message, this._scanner.language));
    }
    if (message.event === "card") {
      this.cards += 1;
      if (this._onCard) this._onCard(resolveCard(message, this._scanner.url));
    } else if (message.event === "code") {
      if (this._onStatus) this._onStatus({ code: message.code, text: message.text });
    } else if (message.event === "session-ended") {
      this._finish(null, { cards: message.cards });
    }
  }

  _finish(error, result) {
    if (this._settled) return;
    this._settled = true;
    if (this._signal) this._signal.removeEventListener("abort", this._onAbort);
    this._scanner._endSession(this);
    if (error) this._reject(error);
    else this._resolve(result);
  }
}

export class Scanner {
  constructor(url, options) {
    this.url = url;
    this.language = options.language === "en" ? "en" : "zh";
    this._fetch = options.fetch || globalThis.fetch.bind(globalThis);
    this._WebSocket = options.WebSocket || globalThis.WebSocket;
    this._permissions = options.permissions || globalThis.navigator?.permissions;
    this._backoff = options.backoff || {};
    this._listeners = new Map();
    this._sessions = new Map();  // device: its running session
    this._socket = null;
    this._attempt = 0;
    this._closed = false;
    this._timer = null;
    this.connected = false;
  }

  // The language of the service's texts: "zh" or "en".
  setLanguage(language) {
    this.language = language === "en" ? "en" : "zh";
  }

  // Each call takes an AbortSignal as `signal` in its options: aborted, the call rejects with
  // ABORTED at once, and a scan still waiting for its card ends there (the service sees the
  // request go).
  status({ signal } = {}) {
    return this._request("GET", "/v1/status", undefined, signal);
  }

  async devices({ signal } = {}) {
    return (await this._request("GET", "/v1/scanners", undefined, signal)).devices;
  }

  async scan(device, options = {}) {
    const { signal, ...body } = options;
    const path = `/v1/scanners/${encodeURIComponent(deviceNumber(device))}/scan`;
    return resolveCard(await this._request("POST", path, body, signal), this.url);
  }

  // Ends the wait for a card of the scan running on `device`, whoever started it: that scan rejects
  // with SCAN_CANCELLED. Answers whether there was a scan to cancel.
  async cancel(device, { signal } = {}) {
    const path = `/v1/scanners/${encodeURIComponent(deviceNumber(device))}/cancel`;
    return (await this._request("POST", path, undefined, signal)).cancelled;
  }

  // Deletes an image or photo of an answer (its URL as the answer gave it) from the service at once,
  // instead of at the end of its lifetime.
  async deleteImage(url, { signal } = {}) {
    const path = new URL(url, this.url).pathname;
    if (!/^\/v1\/images\/[0-9a-f]{32}$/.test(path)) throw new TypeError("not an image of the card service");
    const init = { method: "DELETE", headers: { "Accept-Language": this.language }, cache: "no-store", credentials: "omit", signal };
    let response;
    try {
      response = await this._fetch(new URL(path, this.url).href, init);
    } catch {
      if (signal?.aborted) throw clientError(CardScanError.ABORTED, this.language);
      throw await this._unreachable();
    }
    if (response.status === 204) return;
    let value;
    try {
      value = await response.json();
    } catch {
      value = undefined;
    }
    throw errorFromAnswer(response.status, value, this.language);
  }

  async readChip(options = {}) {
    const { signal, ...body } = options;
    return resolveCard(await this._request("POST", "/v1/reader/read", body, signal), this.url);
  }

  // A scan session on `device` over the event socket: onCard(card) for each card, onStatus({code,
  // text}) for the device's codes, `signal` to stop it. One session per device at a time.
  session(device, options = {}) {
    const session = new Session(this, device, options);
    if (this._sessions.has(session.device)) {
      session._finish(clientError(CardScanError.SESSION_RUNNING, this.language));
    } else if (!this.connected) {
      session._finish(clientError(CardScanError.CONNECTION_LOST, this.language));
    } else if (options.signal?.aborted) {
      session._finish(clientError(CardScanError.ABORTED, this.language));
    } else {
      this._sessions.set(session.device, session);
      this._send({ start: session._start });
    }
    return session;
  }

  // "card-present" / "card-removed" ({device}), "device-added" / "device-removed" ({device}), and
  // "connection" ({connected, attempt, delayMs}): the event socket's state, told to a new listener
  // at once (in a microtask) and then at each change. Answers a function that removes the listener.
  on(event, listener) {
    if (!this._listeners.has(event)) this._listeners.set(event, new Set());
    const listeners = this._listeners.get(event);
    listeners.add(listener);
    if (event === "connection") {
      const state = { connected: this.connected, attempt: this._attempt, delayMs: 0 };
      queueMicrotask(() => {
        if (listeners.has(listener)) this._call(listener, state);
      });
    }
    return () => listeners.delete(listener);
  }

  // Closes the event socket for good; sessions still running end (the service stops them when the
  // socket goes), their `done` resolving with the cards they had.
  close() {
    this._closed = true;
    clearTimeout(this._timer);
    const socket = this._socket;
    this._socket = null;
    this.connected = false;
    if (socket) socket.close();
    for (const session of [...this._sessions.values()]) session._finish(null, { cards: session.cards });
  }

  _emit(event, value) {
    for (const listener of this._listeners.get(event) || []) this._call(listener, value);
  }

  _call(listener, value) {
    try {
      listener(value);
    } catch (error) {
      setTimeout(() => { throw error; });  // a listener's fault is reported, not ours
    }
  }

  async _request(method, path, body, signal) {
    const init = { method, headers: { "Accept-Language": this.language }, cache: "no-store", credentials: "omit" };
    if (signal) init.signal = signal;
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    let response;
    let value;
    try {
      response = await this._fetch(new URL(path, this.url).href, init);
      try {
        value = await response.json();
      } catch {
        value = undefined;
      }
    } catch (error) {
      if (signal?.aborted) throw clientError(CardScanError.ABORTED, this.language);
      if (response) throw errorFromAnswer(response.status, undefined, this.language);
      throw await this._unreachable();
    }
    if (!response.ok || value === undefined) throw errorFromAnswer(response.status, value, this.language);
    return value;
  }

  // Why a request got no answer the page can read. A refusal of the page's origin comes without
  // CORS headers, so the browser reports it as it reports a service that is not running; a
  // no-cors request tells them apart (it gets an opaque answer from a running service). A browser
  // that keeps the page off the local network refuses that request as well; its permission says so.
  async _unreachable() {
    try {
      await this._fetch(new URL("/v1/status", this.url).href, { mode: "no-cors", cache: "no-store", credentials: "omit" });
      return clientError(CardScanError.ORIGIN_REFUSED, this.language);
    } catch {
      // not reached either
    }
    const permissions = this._permissions;
    for (const name of ["local-network-access", "loopback-network"]) {
      try {
        if ((await permissions?.query({ name }))?.state === "denied")
          return clientError(CardScanError.LOCAL_NETWORK_BLOCKED, this.language);
      } catch {
        // a browser without this permission
      }
    }
    return clientError(CardScanError.UNREACHABLE, this.language);
  }

  _open() {
    if (this._closed) return Promise.resolve(false);
    const socketUrl = new URL("/v1/events", this.url);
    socketUrl.protocol = socketUrl.protocol === "https:" ? "wss:" : "ws:";
    return new Promise((resolve) => {
      let socket;
      try {
        socket = new this._WebSocket(socketUrl.href);
      } catch {
        this._retry();
        return resolve(false);
      }
      this._socket = socket;
      let opened = false;
      socket.onopen = () => {
        opened = true;
        this.connected = true;
        this._attempt = 0;
        this._emit("connection", { connected: true, attempt: 0, delayMs: 0 });
        resolve(true);
      };
      socket.onmessage = (event) => this._message(event.data);
      socket.onclose = () => {
        if (this._socket !== socket) return;
        this._socket = null;
        this.connected = false;
        for (const session of [...this._sessions.values()])
          session._finish(clientError(CardScanError.CONNECTION_LOST, this.language));
        if (!opened) resolve(false);
        this._retry();
      };
    });
  }

  _retry() {
    if (this._closed) return;
    const delayMs = reconnectDelay(this._attempt, this._backoff);
    this._attempt += 1;
    this._emit("connection", { connected: false, attempt: this._attempt, delayMs });
    this._timer = setTimeout(() => this._open(), delayMs);
  }

  _message(data) {
    let message;
    try {
      message = JSON.parse(data);
    } catch {
      return;
    }
    if (!message || typeof message !== "object") return;
    if (["card-present", "card-removed", "device-added", "device-removed"].includes(message.event)) {
      this._emit(message.event, { device: message.device });
      return;
    }
    // A session's messages, and refusals of its start, name its device.
    const session = this._sessions.get(message.device);
    if (session) session._message(message);
  }

  _send(message) {
    if (this._socket && this.connected) this._socket.send(JSON.stringify(message));
  }

  _endSession(session) {
    if (this._sessions.get(session.device) === session) this._sessions.delete(session.device);
  }
}

// Connects to the service at `url` (default: the page's own origin): checks that it answers, and
// opens the event socket (reopened with back-off whenever it drops).
export async function connect(options = {}) {
  const base = options.url || globalThis.location?.origin;
  if (!base) throw new TypeError("CardScan.connect needs the service's url");
  const scanner = new Scanner(new URL(base).origin, options);
  await scanner.status();
  await scanner._open();
  return scanner;
}

const CardScan = { connect, CardScanError, Scanner, reconnectDelay, errorFromAnswer, codes };
export { CardScan };
export default CardScan;
