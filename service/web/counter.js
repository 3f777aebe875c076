// The counter page: devices, a scan or a continuous session, the card's fields, photo and images,
// the status line and a log of this page's cards. Nothing is stored in the browser: the card's
// data live in the page until it is closed or cleared.
import CardScan, { CardScanError } from "/cardscan.js";

const TEXTS = {
  zh: {
    title: "证件扫描", scan: "扫描", device: "设备", recognise: "识别", recognisePermit: "通行证",
    recogniseResident: "身份证号码", recogniseNone: "不识别", scanButton: "扫描", session: "连续扫描",
    stop: "停止扫描", clear: "清空信息", cardInfo: "证件信息", photo: "照片", permitInfo: "通行证",
    images: "扫描图像", front: "正面", back: "背面", log: "本页扫描记录", close: "关闭", language: "English",
    cardIn: "有卡", noCard: "无卡", devicesFound: "获取成功", noDevice: "无设备", scanning: "正在扫描…",
    scanned: "扫描完成", sessionOn: "连续扫描中，请放入证件", sessionEnded: "连续扫描已停止，共 {n} 张",
    lost: "与读卡服务的连接已断开，正在重新连接（第 {n} 次）…", reconnected: "已重新连接读卡服务",
    enlarge: "放大查看", fingerprintYes: "有", fingerprintNo: "无", noName: "（无姓名）",
    "tw-permit": "台湾居民来往大陆通行证", "hk-permit": "港澳居民来往内地通行证",
    resident: "居民身份证", foreign: "外国人永久居留身份证", residence: "港澳台居民居住证",
  },
  en: {
    title: "Card scan", scan: "Scan", device: "Device", recognise: "Recognise", recognisePermit: "Travel permit",
    recogniseResident: "ID number", recogniseNone: "None", scanButton: "Scan", session: "Continuous",
    stop: "Stop", clear: "Clear", cardInfo: "Card", photo: "Photo", permitInfo: "Travel permit",
    images: "Scanned images", front: "Front", back: "Back", log: "Cards scanned on this page", close: "Close",
    language: "中文", cardIn: "Card in", noCard: "No card", devicesFound: "Get Device OK.", noDevice: "No Device",
    scanning: "Scanning…", scanned: "Scan done", sessionOn: "Continuous scan: insert a card",
    sessionEnded: "Continuous scan stopped, {n} cards", lost: "Connection to the card service lost, reconnecting (attempt {n})…",
    reconnected: "Reconnected to the card service", enlarge: "Enlarge", fingerprintYes: "Yes", fingerprintNo: "No",
    noName: "(no name)", "tw-permit": "Taiwan travel permit", "hk-permit": "Hong Kong/Macau travel permit",
    resident: "Resident identity card", foreign: "Foreign permanent resident card", residence: "HK/Macau/Taiwan residence card",
  },
};

// The card's rows: the demo program's labels, one row each, always shown so that a card's arrival
// does not move the page.
const CHIP_ROWS = [
  { key: "name", zh: "中文姓名：", en: "Name:", value: (c) => c.name ?? c.chineseName },
  { key: "sex", zh: "性别：", en: "Sex:", value: (c) => c.sex },
  { key: "englishName", zh: "英文姓名(外)：", en: "English name:", value: (c) => c.englishName },
  { key: "birthDate", zh: "出生：", en: "Born:", value: (c) => c.birthDate },
  { key: "idNumber", zh: "证件号码：", en: "Number:", value: (c) => c.idNumber ?? c.cardNumber },
  { key: "nation", zh: "民族\\国籍：", en: "Nation/nationality:", value: (c) => c.nation ?? c.nationality },
  { key: "address", zh: "住址：", en: "Address:", value: (c) => c.address, lines: true },
  { key: "validity", zh: "有效日期：", en: "Valid:", value: (c) => c.validity ?? (c.validFrom ? `${c.validFrom}-${c.validTo ?? ""}` : undefined) },
  { key: "cardVersion", zh: "证件版本(外)：", en: "Card version:", value: (c) => c.cardVersion },
  { key: "authority", zh: "发证机关：", en: "Authority:", value: (c) => c.authority ?? c.authorityCode },
  { key: "passNumber", zh: "通行证号码：", en: "Permit number:", value: (c) => c.passNumber },
  { key: "issueCount", zh: "签发次数：", en: "Issues:", value: (c) => c.issueCount },
  // The page does not ask for fingerprint data (biometric); a card without any gives zeros only.
  { key: "fingerprint", zh: "指纹信息：", en: "Fingerprint:", value: (c, t) => (c.fingerprint === undefined ? undefined : /[1-9a-f]/i.test(c.fingerprint) ? t.fingerprintYes : t.fingerprintNo) },
];
const PERMIT_ROWS = [
  { key: "permitType", zh: "证件类型：", en: "Document:", value: (p, t, card) => (card.permitType ? t[card.permitType] : undefined) },
  { key: "docNumber", zh: "证件号码：", en: "Document number:", value: (p) => p.docNumber },
  { key: "permitId", zh: "身份证号码：", en: "ID number:", value: (p) => p.idNumber },
  // The machine-readable lines run together: shown as the document prints them, 30 characters a line.
  { key: "machineReadable", zh: "机读码：", en: "Machine-readable:", value: (p) => p.machineReadable?.match(/.{1,30}/g)?.join("\n"), lines: true },
  { key: "barcode1", zh: "二维码 1：", en: "QR code 1:", value: (p) => p.barcode1 },
  { key: "barcode2", zh: "二维码 2：", en: "QR code 2:", value: (p) => p.barcode2 },
];
const LOG_LIMIT = 50;

const $ = (id) => document.getElementById(id);
const page = {
  // The browser's first choice of Chinese and English; Chinese when it names neither.
  language: (navigator.languages ?? [navigator.language]).map((l) => l.toLowerCase().slice(0, 2))
    .find((l) => l === "zh" || l === "en") ?? "zh",
  scanner: null,
  session: null,
  card: null,
  status: null,  // {kind, text} or {kind, key, n}
  log: [],
  present: new Map(),
};
const t = () => TEXTS[page.language];

function buildRows(list, rows) {
  for (const row of rows) {
    const term = document.createElement("dt");
    term.dataset.row = row.key;
    const value = document.createElement("dd");
    value.id = `field-${row.key}`;
    if (row.lines) value.className = "lines";
    list.append(term, value);
  }
}

function applyLanguage() {
  const texts = t();
  document.documentElement.lang = page.language === "zh" ? "zh-CN" : "en";
  document.title = texts.title;
  for (const element of document.querySelectorAll("[data-text]")) element.textContent = texts[element.dataset.text];
  for (const row of [...CHIP_ROWS, ...PERMIT_ROWS])
    document.querySelector(`dt[data-row="${row.key}"]`).textContent = row[page.language];
  const other = page.language === "zh" ? "en" : "zh";
  $("language").lang = other === "zh" ? "zh-CN" : "en";
  $("front-button").setAttribute("aria-label", `${texts.front} – ${texts.enlarge}`);
  $("back-button").setAttribute("aria-label", `${texts.back} – ${texts.enlarge}`);
  $("photo").alt = texts.photo;
  if (page.scanner) page.scanner.setLanguage(page.language);
  showPresence();
  renderCard();
  renderLog();
  renderStatus();
}

// The status line: the service's texts for its codes as they came, the page's own by key (shown
// again in the other language when it is switched).
function setStatus(kind, text, values) {
  page.status = { kind, text, values };
  renderStatus();
}
function setStatusKey(kind, key, values) {
  page.status = { kind, key, values };
  renderStatus();
}
function renderStatus() {
  const line = $("status");
  if (!page.status) return;
  let text = page.status.key ? t()[page.status.key] : page.status.text;
  for (const [name, value] of Object.entries(page.status.values || {})) text = text.replace(`{${name}}`, value);
  line.dataset.kind = page.status.kind;
  line.textContent = text;
}
function showError(error) {
  if (error instanceof CardScanError) setStatus("error", `${error.code} ${error.text}`);
  else setStatus("error", String(error));
}

function showPresence() {
  const device = Number($("device").value);
  const state = page.present.has(device) ? (page.present.get(device) ? "present" : "absent") : "unknown";
  const badge = $("presence");
  badge.dataset.state = state;
  badge.textContent = state === "present" ? t().cardIn : state === "absent" ? t().noCard : "";
}

function fill(rows, source, card) {
  for (const row of rows) {
    const value = source ? row.value(source, t(), card) : undefined;
    const shown = value === undefined || value === null ? "" : String(value);
    const field = $(`field-${row.key}`);
    field.textContent = shown;
    field.title = shown;
  }
}

// A new card's image is shown once it has loaded: until then its box is empty, never the previous
// card's image beside the new card's fields (a browser keeps showing the old picture while the new
// one loads, and a scan's images follow its fields by the time their encoding takes).
function setImage(id, url) {
  const image = $(id);
  const button = $(`${id}-button`);
  if (url && image.getAttribute("src") === url) return;
  image.onload = image.onerror = null;
  image.hidden = true;
  if (button) button.disabled = true;
  if (!url) {
    image.removeAttribute("src");
    return;
  }
  image.onload = () => {
    image.hidden = false;
    if (button) button.disabled = false;
  };
  image.src = url;
}

function renderCard() {
  const card = page.card;
  const fields = card ? card.chip ?? card.recognised : null;
  fill(CHIP_ROWS, fields, card);
  fill(PERMIT_ROWS, card && card.permitType ? card.permit ?? {} : null, card);
  setImage("photo", card?.photo);
  // By side: two sides, or one merged image (both sides, one above the other) under the front.
  const sides = card?.images ?? [];
  const side = (name) => sides.find((image) => image.side === name)?.url;
  setImage("front", side("front") ?? side("merged"));
  setImage("back", side("back"));
}

function showCard(card) {
  page.card = card;
  renderCard();
}

// The log: this page's cards, newest first, in the page's language.
function addLog(card) {
  page.log.unshift({ card, time: new Date() });
  page.log.length = Math.min(page.log.length, LOG_LIMIT);
  renderLog();
}

function renderLog() {
  const texts = t();
  const items = page.log.map(({ card, time }) => {
    const item = document.createElement("li");
    const fields = card.chip ?? card.recognised ?? {};
    const what = card.permitType ? texts[card.permitType] : card.cardType ? texts[card.cardType] : "";
    const who = fields.name ?? fields.chineseName ?? fields.englishName ?? card.permit?.docNumber ?? texts.noName;
    const when = time.toLocaleTimeString(page.language === "zh" ? "zh-CN" : "en-GB");
    item.textContent = `${when} ${what} ${who}`;
    return item;
  });
  $("log").replaceChildren(...items);
}

function clearLog() {
  page.log = [];
  renderLog();
}

function scanOptions() {
  return { recognise: $("recognise").value, format: "jpg" };
}

function setBusy(busy) {
  const connected = page.scanner?.connected ?? false;
  const haveDevice = $("device").options.length > 0;
  $("scan").disabled = busy || !haveDevice;
  $("session").disabled = !haveDevice || !connected || (busy && !page.session);
  $("stop").disabled = !page.session;
  $("device").disabled = busy;
}

async function loadDevices() {
  const select = $("device");
  const chosen = select.value;
  try {
    const devices = await page.scanner.devices();
    select.replaceChildren(...devices.map((n) => new Option(String(n), String(n))));
    if (devices.map(String).includes(chosen)) select.value = chosen;
    setStatusKey(devices.length ? "ok" : "error", devices.length ? "devicesFound" : "noDevice");
  } catch (error) {
    select.replaceChildren();
    showError(error);
  }
  setBusy(false);
  showPresence();
}

async function scanOnce() {
  setBusy(true);
  setStatusKey("info", "scanning");
  try {
    const card = await page.scanner.scan(Number($("device").value), scanOptions());
    showCard(card);
    addLog(card);
    setStatusKey("ok", "scanned");
  } catch (error) {
    showError(error);
  }
  setBusy(false);
  $("scan").focus();
}

function setSwitch(on) {
  $("session").setAttribute("aria-checked", on ? "true" : "false");
}

function startSession() {
  setSwitch(true);
  clearLog();
  setStatusKey("info", "sessionOn");
  const session = page.scanner.session(Number($("device").value), {
    count: 0,
    ...scanOptions(),
    onCard: (card) => {
      showCard(card);
      addLog(card);
    },
    onStatus: ({ code, text }) => setStatus(code === 0 || code === 19 ? "ok" : "error", `${code} ${text}`),
  });
  page.session = session;
  setBusy(true);
  session.done.then(
    ({ cards }) => setStatusKey("ok", "sessionEnded", { n: cards }),
    // A lost connection is told by the connection's own line, with its reconnection attempts.
    (error) => error.code === CardScanError.CONNECTION_LOST || showError(error),
  ).finally(() => {
    if (page.session === session) page.session = null;
    setSwitch(false);
    setBusy(false);
  });
}

function stopSession() {
  if (page.session) page.session.stop();
}

function openViewer(side) {
  const image = $(side);
  if (!image.src) return;
  $("viewer-image").src = image.src;
  $("viewer-image").alt = t()[side];
  $("viewer-title").textContent = t()[side];
  $("viewer").showModal();
  $("viewer-close").focus();
}

function closeViewer() {
  $("viewer").close();
  $("viewer-image").removeAttribute("src");
}

async function main() {
  buildRows($("chip-fields"), CHIP_ROWS);
  buildRows($("permit-fields"), PERMIT_ROWS);
  applyLanguage();
  $("language").addEventListener("click", () => {
    page.language = page.language === "zh" ? "en" : "zh";
    applyLanguage();
  });
  $("scan").addEventListener("click", scanOnce);
  $("session").addEventListener("click", () => (page.session ? stopSession() : startSession()));
  $("stop").addEventListener("click", stopSession);
  $("clear").addEventListener("click", () => {
    // The shown card's images leave the service too, not only the page.
    const card = page.card;
    if (card && page.scanner) for (const url of [card.photo, ...(card.images ?? []).map((i) => i.url)]) if (url) page.scanner.deleteImage(url).catch(() => {});
    showCard(null);
    clearLog();
  });
  $("device").addEventListener("change", showPresence);
  for (const side of ["front", "back"]) $(`${side}-button`).addEventListener("click", () => openViewer(side));
  $("viewer-close").addEventListener("click", closeViewer);
  $("viewer").addEventListener("close", () => $("viewer-image").removeAttribute("src"));
  // The card's data leave with the page.
  window.addEventListener("pagehide", () => {
    page.card = null;
    page.log = [];
    page.scanner?.close();
  });

  try {
    page.scanner = await CardScan.connect({ url: location.origin, language: page.language });
  } catch (error) {
    showError(error);
    return;
  }
  const presence = (present) => ({ device }) => {
    page.present.set(device, present);
    showPresence();
  };
  page.scanner.on("card-present", presence(true));
  page.scanner.on("card-removed", presence(false));
  // The connection's state comes at once, then at each change: only a connection that was lost is
  // reported as found again.
  let lost = false;
  page.scanner.on("connection", ({ connected, attempt }) => {
    if (connected && !lost) return;
    lost = !connected;
    if (connected) {
      setStatusKey("ok", "reconnected");
      loadDevices().then(() => setStatusKey("ok", "reconnected"));
    } else {
      page.present.clear();
      showPresence();
      setStatusKey("error", "lost", { n: attempt });
    }
    setBusy(Boolean(page.session));
  });
  await loadDevices();
}

main();
