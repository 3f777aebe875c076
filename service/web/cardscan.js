// The JavaScript client of the local card service (cardscan-service): an ES module without
// dependencies or a build step, for any page the service lets in (its own counter page, or a page
// of an origin listed in its settings).
//
//   import CardScan from "http://127.0.0.1:18731/cardscan.js";
//   const scanner = await CardScan.connect({ url: "http://127.0.0.1:18731" });
//   const card = await scanner.scan((await scanner.devices())[0], { recognise: "permit" });
//
// Every failure is a CardScanError carrying the service's code and text (or the client's own codes
// 1100 to 1102 when the service cannot be reached or answers something else). The event socket is
// reopened with back-off when it drops, for example while the service restarts.

const CLIENT_TEXTS = {
  1100: { zh: "无法连接读卡服务", en: "Card service unreachable" },
  1101: { zh: "与读卡服务的连接已断开", en: "Connection to the card service lost" },
  1102: { zh: "读卡服务的应答无法识别", en: "Unexpected answer from the card service" },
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
CardScanError.UNREACHABLE = 1100;
CardScanError.CONNECTION_LOST = 1101;
CardScanError.UNEXPECTED_ANSWER = 1102;

function clientError(code, language, status = 0) {
  return new CardScanError(code, CLIENT_TEXTS[code][language === "en" ? "en" : "zh"], { status, source: "client" });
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
    const { count = 0, onCard, onStatus, ...scanOptions } = options;
    this.device = device;
    this.cards = 0;
    this._scanner = scanner;
    this._onCard = onCard;
    this._onStatus = onStatus;
    this.done = new Promise((resolve, reject) => {
      this._resolve = resolve;
      this._reject = reject;
    });
    this._start = { device, count, ...scanOptions, language: scanner.language };
  }

  // Asks the service to end the session; `done` settles when it has.
  stop() {
    if (this._settled) return this.done;
    this._scanner._send({ stop: true });
    return this.done;
  }

  _message(message) {
    if (message.error) return this._finish(errorFromAnswer(0, message, this._scanner.language));
    if (message.device !== this.device) return;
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
    this._backoff = options.backoff || {};
    this._listeners = new Map();
    this._session = null;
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

  status() {
    return this._request("GET", "/v1/status");
  }

  async devices() {
    return (await this._request("GET", "/v1/scanners")).devices;
  }

  async scan(device, options = {}) {
    return resolveCard(await this._request("POST", `/v1/scanners/${encodeURIComponent(device)}/scan`, options), this.url);
  }

  async readChip(options = {}) {
    return resolveCard(await this._request("POST", "/v1/reader/read", options), this.url);
  }

  // A scan session on `device` over the event socket: onCard(card) for each card, onStatus({code,
  // text}) for the device's codes. One session at a time per scanner object.
  session(device, options = {}) {
    const session = new Session(this, device, options);
    if (this._session) {
      session._finish(errorFromAnswer(409, { error: { code: 1006, text: this.language === "en" ? "Device busy" : "设备正忙" } }));
    } else if (!this.connected) {
      session._finish(clientError(CardScanError.CONNECTION_LOST, this.language));
    } else {
      this._session = session;
      this._send({ start: session._start });
    }
    return session;
  }

  // "card-present" / "card-removed" ({device}), and "connection" ({connected, attempt, delayMs}):
  // the event socket's state. Answers a function that removes the listener.
  on(event, listener) {
    if (!this._listeners.has(event)) this._listeners.set(event, new Set());
    this._listeners.get(event).add(listener);
    return () => this._listeners.get(event).delete(listener);
  }

  close() {
    this._closed = true;
    clearTimeout(this._timer);
    if (this._socket) this._socket.close();
    this._socket = null;
    this.connected = false;
  }

  _emit(event, value) {
    for (const listener of this._listeners.get(event) || []) {
      try {
        listener(value);
      } catch (error) {
        setTimeout(() => { throw error; });  // a listener's fault is reported, not ours
      }
    }
  }

  async _request(method, path, body) {
    const init = { method, headers: { "Accept-Language": this.language }, cache: "no-store", credentials: "omit" };
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    let response;
    try {
      response = await this._fetch(new URL(path, this.url).href, init);
    } catch {
      throw clientError(CardScanError.UNREACHABLE, this.language);
    }
    let value;
    try {
      value = await response.json();
    } catch {
      value = undefined;
    }
    if (!response.ok || value === undefined) throw errorFromAnswer(response.status, value, this.language);
    return value;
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
        if (this._session) this._session._finish(clientError(CardScanError.CONNECTION_LOST, this.language));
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
    if (message.event === "card-present" || message.event === "card-removed") {
      this._emit(message.event, { device: message.device });
      return;
    }
    if (this._session) this._session._message(message);
  }

  _send(message) {
    if (this._socket && this.connected) this._socket.send(JSON.stringify(message));
  }

  _endSession(session) {
    if (this._session === session) this._session = null;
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

const CardScan = { connect, CardScanError, Scanner, reconnectDelay, errorFromAnswer };
export { CardScan };
export default CardScan;
