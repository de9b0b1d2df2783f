// The loopback host's event stream read through fetch: the messages of a network read are handed
// on in order within one task, where an EventSource spends a task on each message (twenty
// thousand of them for a re-run of as many files); a read that takes longer than a frame's share
// goes on in the next task, so the page still draws while a backlog of thousands comes in.

export interface StreamMessage {
  data: string;
}
export type StreamListener = (message: StreamMessage) => void;

/** What the HTTP shell needs of an event stream: listeners by event name. */
export interface EventStream {
  addEventListener(event: string, fn: StreamListener): void;
}

/**
 * Server-Sent-Events text in pieces of any size; `emit` gets each whole message's event name and
 * data in the order they came. Lines end in LF, CRLF or CR; a message without data is dropped.
 * `lastEventId` is the id of the last message handed on (or of one before it, when it had none).
 */
export class SseParser {
  lastEventId = '';
  private rest = '';
  private event = '';
  private id: string | null = null;
  private data: string[] = [];
  private started = false;
  private skipLf = false;

  constructor(private readonly emit: (event: string, data: string) => void) {}

  push(text: string): void {
    const buf = this.rest + text;
    let at = 0;
    if (this.skipLf && buf.charCodeAt(0) === 10) at = 1;
    this.skipLf = false;
    if (!this.started && buf.length > at) {
      this.started = true;
      if (buf.charCodeAt(at) === 0xfeff) at++;
    }
    // The next CR is looked for again only once passed: a stream without any is read once.
    let cr = buf.indexOf('\r', at);
    for (;;) {
      const lf = buf.indexOf('\n', at);
      if (cr !== -1 && cr < at) cr = buf.indexOf('\r', at);
      const end = cr !== -1 && (lf === -1 || cr < lf) ? cr : lf;
      if (end === -1) break;
      this.line(buf.slice(at, end));
      at = end + 1;
      if (end === cr) {
        // A CR at the very end may be the first half of a CRLF still on its way.
        if (at === buf.length) this.skipLf = true;
        else if (buf.charCodeAt(at) === 10) at++;
      }
    }
    this.rest = buf.slice(at);
  }

  private line(line: string): void {
    if (line === '') {
      // The id counts once its message is whole: a message cut off by a dropped stream is asked for again.
      if (this.id !== null) this.lastEventId = this.id;
      if (this.data.length > 0) this.emit(this.event || 'message', this.data.join('\n'));
      this.event = '';
      this.id = null;
      this.data = [];
      return;
    }
    if (line.charCodeAt(0) === 58) return; // ':' starts a comment
    const colon = line.indexOf(':');
    const field = colon === -1 ? line : line.slice(0, colon);
    let value = colon === -1 ? '' : line.slice(colon + 1);
    if (value.charCodeAt(0) === 32) value = value.slice(1);
    if (field === 'event') this.event = value;
    else if (field === 'data') this.data.push(value);
    else if (field === 'id' && !value.includes('\0')) this.id = value;
  }
}

/** How the stream shares the page's thread: its clock, and a wait for a task of its own. */
export interface StreamPace {
  now(): number;
  nextTask(): Promise<void>;
  /** Milliseconds of handing on after which the rest waits for the next task. */
  budgetMs: number;
  /** Characters handed to the parser at once, between two looks at the clock. */
  slice: number;
}

// A message posted to itself is the quickest way to a new task: timers are clamped when they nest.
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

export const pageThreadPace: StreamPace = { now: () => performance.now(), nextTask, budgetMs: 8, slice: 16384 };

/**
 * Follows `url` as an event stream. Like an EventSource it connects again a moment after the
 * stream ends or the connection fails, naming the last event it had (`Last-Event-ID`), so that
 * the host sends what it missed or says that events were lost; it gives up on a reply that is
 * not 200.
 */
export class FetchEventStream implements EventStream {
  private readonly listeners = new Map<string, StreamListener[]>();
  private lastEventId = '';

  constructor(
    private readonly url: string,
    private readonly fetcher: typeof fetch,
    private readonly retryMs = 3000,
    private readonly refused: (status: number) => void = () => {},
    private readonly pace: StreamPace = pageThreadPace,
  ) {
    void this.connect();
  }

  addEventListener(event: string, fn: StreamListener): void {
    this.listeners.set(event, [...(this.listeners.get(event) ?? []), fn]);
  }

  private async connect(): Promise<void> {
    const parser = new SseParser((event, data) => {
      for (const fn of this.listeners.get(event) ?? []) fn({ data });
    });
    try {
      const headers: Record<string, string> = { Accept: 'text/event-stream' };
      if (this.lastEventId !== '') headers['Last-Event-ID'] = this.lastEventId;
      const res = await this.fetcher(this.url, { credentials: 'omit', cache: 'no-store', headers });
      if (res.status !== 200 || res.body == null) {
        console.error(`event stream refused: HTTP status ${res.status}`);
        this.refused(res.status);
        return;
      }
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      const { pace } = this;
      let turn = pace.now(); // when the work of this task began
      for (;;) {
        const asked = pace.now();
        const { done, value } = await reader.read();
        if (done) break;
        // A read that had to wait came in a task of its own.
        if (pace.now() - asked > 1) turn = pace.now();
        const text = decoder.decode(value, { stream: true });
        for (let at = 0; at < text.length; at += pace.slice) {
          if (pace.now() - turn > pace.budgetMs) {
            await pace.nextTask();
            turn = pace.now();
          }
          parser.push(at === 0 && text.length <= pace.slice ? text : text.slice(at, at + pace.slice));
        }
      }
    } catch (e) {
      console.error('event stream failed:', e);
    }
    this.lastEventId = parser.lastEventId || this.lastEventId;
    setTimeout(() => void this.connect(), this.retryMs);
  }
}
