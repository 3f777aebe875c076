// Types of cardscan.js, the JavaScript client of the local card service, for editors. Written by
// hand beside the module; nothing is compiled from it.

export type Language = "zh" | "en";

export interface ConnectOptions {
  /** The service, e.g. "http://127.0.0.1:18731"; default: the page's own origin. */
  url?: string;
  /** The language of the texts of errors and codes; default "zh". */
  language?: Language;
  /** The reopening of the event socket: waits of initialMs, doubling (factor) up to maxMs. */
  backoff?: { initialMs?: number; maxMs?: number; factor?: number };
  /** Stand-ins for the browser's, e.g. under Node. */
  fetch?: typeof fetch;
  WebSocket?: { new (url: string): WebSocket };
  permissions?: { query(descriptor: { name: string }): Promise<{ state: string }> };
}

/** An AbortSignal for any call: aborted, the call rejects with codes.ABORTED. */
export interface CallOptions {
  signal?: AbortSignal;
}

export interface ScanOptions extends CallOptions {
  /** Milliseconds to wait for a card (a scan only; at most the service's limit). */
  waitMs?: number;
  /** Read the chip (default true). */
  chip?: boolean;
  recognise?: "none" | "permit" | "resident";
  format?: "jpg" | "png" | "bmp";
  /** Both sides in one image, front above back (default false: the two sides, whatever the scanner's own setting). */
  merge?: boolean;
  /** The chip's fingerprint data (biometric; default false). */
  fingerprint?: boolean;
  /** Where the card goes afterwards (default "hold"). */
  after?: "back" | "hold" | "retain" | "rerecognise";
}

export interface CardImage {
  side: "front" | "back" | "merged";
  /** Absolute URL under /v1/images/, valid for a few minutes. */
  url: string;
  type: string;
}

export interface Card {
  device: number;
  /** "resident", "foreign", "residence"; null without chip data. */
  cardType: "resident" | "foreign" | "residence" | null;
  /** The chip record's fields by name (name, sex, nation, birthDate, address, idNumber, ...; fingerprint only when asked for). */
  chip: Record<string, string> | null;
  /** "tw-permit" or "hk-permit" when a travel permit was recognised. */
  permitType: "tw-permit" | "hk-permit" | null;
  /** The permit's fields (docNumber, idNumber, machineReadable, barcode1, barcode2). */
  permit: Record<string, string> | null;
  /** The permit's machine-readable lines interpreted by the document's rules; null when they fit no format. */
  permitInterpreted: {
    format: "CT" | "CS";
    /** Every check digit holds and no character is uncertain (names carry no check digit). */
    valid: boolean;
    fields: Record<string, string>;
    checks: Record<string, boolean>;
    corrections: { position: number; read: string; given: string }[];
    uncertain: { positions: number[]; fields: string[] };
    unchecked: string[];
    lines: string;
  } | null;
  /** The resident card's number, birth date and sex read from the image when the chip gave nothing. */
  recognised: Record<string, string> | null;
  /** Absolute URL of the holder's photo from the chip. */
  photo: string | null;
  images: CardImage[];
  readTries: number;
  timing: { sdkMs: number; totalMs: number };
  /** In a session: the card's number in it, from 1. */
  index?: number;
}

export interface ChipRead {
  cardType: string;
  fields: Record<string, string> | null;
  photo: string | null;
  /** Only with fingerprint: true: the 1024 bytes as 2048 hexadecimal digits, all zeros when the card holds none. */
  fingerprint?: string;
}

export interface Status {
  service: string;
  version: string;
  scanner: { loaded: boolean; path: string; error?: string };
  reader: { loaded: boolean; path: string; port: number; error?: string };
  devices: number[];
}

export interface DeviceCode {
  code: number;
  text: string;
}

export interface SessionOptions extends Omit<ScanOptions, "waitMs"> {
  /** Aborted, the session stops as stop() stops it. */
  /** Cards to scan; 0 (default): until stopped. */
  count?: number;
  onCard?: (card: Card) => void;
  onStatus?: (status: DeviceCode) => void;
}

export interface Session {
  readonly device: number;
  /** Cards received so far. */
  readonly cards: number;
  /** Settles when the session has ended (also when the scanner is closed): with the number of cards, or with a CardScanError. */
  readonly done: Promise<{ cards: number }>;
  stop(): Promise<{ cards: number }>;
}

export interface ConnectionState {
  connected: boolean;
  /** Reopening attempts since the socket dropped. */
  attempt: number;
  /** The wait before the next attempt. */
  delayMs: number;
}

/** The codes by name: the scanner's (0 to 28), the service's (1001 and up), the client's (1100 and up). */
export declare const codes: {
  readonly DEVICE_OK: 0; readonly NO_DEVICE: 1; readonly PORT_ERROR: 2; readonly PARAMETER_FILE_ERROR: 3;
  readonly NOT_INITIALISED: 4; readonly INVALID_PARAMETER: 5; readonly TIMEOUT: 6; readonly COVER_OPEN: 7;
  readonly CARD_JAM: 8; readonly OUT_OF_MEMORY: 9; readonly NO_CARD_INFO: 10; readonly NO_IMAGE: 11;
  readonly IMAGE_PROCESSING: 12; readonly IMAGE_DIRECTION: 13; readonly PORT_CLOSE_ERROR: 14; readonly CARD_DATA_ERROR: 15;
  readonly SENSOR_CALIBRATION: 16; readonly CIS_CALIBRATION: 18; readonly DEVICE_FREE: 19; readonly FIRMWARE_ERROR: 20;
  readonly POWER_OFF: 22; readonly BOOT_MODE: 23; readonly BACK_BUTTON_UP: 24; readonly RECOGNITION_FAILED: 25;
  readonly UNKNOWN_PATH: 1001; readonly METHOD_NOT_ALLOWED: 1002; readonly ORIGIN_REFUSED_BY_SERVICE: 1003;
  readonly HOST_REFUSED: 1004; readonly INVALID_REQUEST: 1005; readonly DEVICE_BUSY: 1006; readonly UNKNOWN_IMAGE: 1007;
  readonly LIBRARY_MISSING: 1008; readonly TOO_LARGE: 1009; readonly TOO_MANY_CONNECTIONS: 1010; readonly SCAN_CANCELLED: 1011;
  readonly UNREACHABLE: 1100; readonly CONNECTION_LOST: 1101; readonly UNEXPECTED_ANSWER: 1102; readonly ORIGIN_REFUSED: 1103;
  readonly LOCAL_NETWORK_BLOCKED: 1104; readonly ABORTED: 1105; readonly SESSION_RUNNING: 1106;
};

export class CardScanError extends Error {
  static readonly UNREACHABLE: 1100;
  static readonly CONNECTION_LOST: 1101;
  static readonly UNEXPECTED_ANSWER: 1102;
  static readonly ORIGIN_REFUSED: 1103;
  static readonly LOCAL_NETWORK_BLOCKED: 1104;
  static readonly ABORTED: 1105;
  static readonly SESSION_RUNNING: 1106;
  /** The scanner's code (0 to 28), the reader's, the service's (1001 and up) or the client's (1100 and up). */
  readonly code: number;
  readonly text: string;
  /** The HTTP status of the service's answer; 0 when no answer stands behind the error. */
  readonly status: number;
  readonly source: "service" | "reader" | "client";
}

export class Scanner {
  readonly url: string;
  readonly language: Language;
  readonly connected: boolean;
  setLanguage(language: Language): void;
  status(options?: CallOptions): Promise<Status>;
  devices(options?: CallOptions): Promise<number[]>;
  /** `device`: its number, or its decimal text. */
  scan(device: number | string, options?: ScanOptions): Promise<Card>;
  /** Ends the wait for a card of the scan on the device; whether there was one. */
  cancel(device: number | string, options?: CallOptions): Promise<boolean>;
  /** Deletes an image or photo of an answer from the service at once. */
  deleteImage(url: string, options?: CallOptions): Promise<void>;
  readChip(options?: CallOptions & { format?: "jpg" | "png" | "bmp"; fingerprint?: boolean }): Promise<ChipRead>;
  /** One session per device at a time. */
  session(device: number | string, options?: SessionOptions): Session;
  on(event: "card-present" | "card-removed" | "device-added" | "device-removed", listener: (event: { device: number }) => void): () => void;
  on(event: "connection", listener: (state: ConnectionState) => void): () => void;
  close(): void;
}

export function connect(options?: ConnectOptions): Promise<Scanner>;
export function reconnectDelay(attempt: number, backoff?: ConnectOptions["backoff"]): number;
export function errorFromAnswer(status: number, body: unknown, language?: Language): CardScanError;

export declare const CardScan: {
  connect: typeof connect;
  CardScanError: typeof CardScanError;
  Scanner: typeof Scanner;
  reconnectDelay: typeof reconnectDelay;
  errorFromAnswer: typeof errorFromAnswer;
  codes: typeof codes;
};
export default CardScan;
