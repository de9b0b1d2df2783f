// The loopback host's event stream read through fetch: every network read is parsed whole and its
// messages handed on in order within one task, where an EventSource spends a task on each message
// (twenty thousand of them for a re-run of as many files).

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
 */
export class SseParser {
  private rest = '';
  private event = '';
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
      if (this.data.length > 0) this.emit(this.event || 'message', this.data.join('\n'));
      this.event = '';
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
  }
}

/**
 * Follows `url` as an event stream. Like an EventSource it connects again a moment after the
 * stream ends or the connection fails, and gives up on a reply that is not 200.
 */
export class FetchEventStream implements EventStream {
  private readonly listeners = new Map<string, StreamListener[]>();

  constructor(
    private readonly url: string,
    private readonly fetcher: typeof fetch,
    private readonly retryMs = 3000,
    private readonly refused: (status: number) => void = () => {},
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
      const res = await this.fetcher(this.url, { credentials: 'omit', cache: 'no-store', headers: { Accept: 'text/event-stream' } });
      if (res.status !== 200 || res.body == null) {
        console.error(`event stream refused: HTTP status ${res.status}`);
        this.refused(res.status);
        return;
      }
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        parser.push(decoder.decode(value, { stream: true }));
      }
    } catch (e) {
      console.error('event stream failed:', e);
    }
    setTimeout(() => void this.connect(), this.retryMs);
  }
}
