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
}

export interface ScanOptions {
  /** Milliseconds to wait for a card (a scan only; at most the service's limit). */
  waitMs?: number;
  /** Read the chip (default true). */
  chip?: boolean;
  recognise?: "none" | "permit" | "resident";
  format?: "jpg" | "png" | "bmp";
  /** Both sides in one image, front above back. */
  merge?: boolean;
  /** Where the card goes afterwards (default "hold"). */
  after?: "back" | "hold" | "retain" | "rerecognise";
}

export interface CardImage {
  side: string;
  /** Absolute URL under /v1/images/, valid for a few minutes. */
  url: string;
  type: string;
}

export interface Card {
  device: number;
  /** "resident", "foreign", "residence"; null without chip data. */
  cardType: string | null;
  /** The chip record's fields by name (name, sex, nation, birthDate, address, idNumber, ...). */
  chip: Record<string, string> | null;
  /** "tw-permit" or "hk-permit" when a travel permit was recognised. */
  permitType: string | null;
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
  /** The fingerprint data in hexadecimal; empty when the card has none. */
  fingerprint: string;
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
  /** Cards to scan; 0 (default): until stopped. */
  count?: number;
  onCard?: (card: Card) => void;
  onStatus?: (status: DeviceCode) => void;
}

export interface Session {
  readonly device: number;
  /** Cards received so far. */
  readonly cards: number;
  /** Settles when the session has ended: with the number of cards, or with a CardScanError. */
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

export class CardScanError extends Error {
  static readonly UNREACHABLE: 1100;
  static readonly CONNECTION_LOST: 1101;
  static readonly UNEXPECTED_ANSWER: 1102;
  /** The scanner's code (0 to 28), the reader's, the service's (1001 and up) or the client's (1100 to 1102). */
  readonly code: number;
  readonly text: string;
  /** The HTTP status; 0 when there was no answer. */
  readonly status: number;
  readonly source: "service" | "reader" | "client";
}

export class Scanner {
  readonly url: string;
  readonly language: Language;
  readonly connected: boolean;
  setLanguage(language: Language): void;
  status(): Promise<Status>;
  devices(): Promise<number[]>;
  scan(device: number, options?: ScanOptions): Promise<Card>;
  readChip(options?: { format?: "jpg" | "png" | "bmp" }): Promise<ChipRead>;
  session(device: number, options?: SessionOptions): Session;
  on(event: "card-present" | "card-removed", listener: (event: { device: number }) => void): () => void;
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
};
export default CardScan;
