import { describe, expect, it, vi } from 'vitest';
import { FetchEventStream, SseParser, type StreamPace } from './eventStream';

function parseInPieces(text: string, cuts: number[]): [string, string][] {
  const got: [string, string][] = [];
  const parser = new SseParser((event, data) => got.push([event, data]));
  let from = 0;
  for (const cut of [...cuts, text.length]) {
    parser.push(text.slice(from, cut));
    from = cut;
  }
  return got;
}

describe('event ids', () => {
  it('counts the id of a message once the message is whole, and keeps it across messages without one', () => {
    const parser = new SseParser(() => {});
    parser.push('id: 7\nevent: a\ndata: 1\n\nid: 8\nevent: a\ndata: 2\n');
    expect(parser.lastEventId).toBe('7'); // the second is cut off: asked for again
    parser.push('\n: keep-alive\n\nevent: a\ndata: 3\n\n');
    expect(parser.lastEventId).toBe('8');
    parser.push('id: 9\n\n'); // an id with no data still counts
    expect(parser.lastEventId).toBe('9');
  });
});

describe('event stream text', () => {
  const cases: { name: string; text: string; want: [string, string][] }[] = [
    {
      name: 'events in order with their payloads',
      text: 'event: copy://progress\ndata: {"kind":"skipped","path":"/a b"}\n\nevent: scan://progress\ndata: {"kind":"done"}\n\n',
      want: [
        ['copy://progress', '{"kind":"skipped","path":"/a b"}'],
        ['scan://progress', '{"kind":"done"}'],
      ],
    },
    {
      name: 'CRLF and CR line ends, a byte order mark, comments',
      text: '\ufeff: hello\r\nevent: a\r\ndata: 1\r\n\r\nevent:b\rdata:2\r\r',
      want: [
        ['a', '1'],
        ['b', '2'],
      ],
    },
    {
      name: 'data lines joined, only one blank after the colon taken, no name is "message"',
      text: 'data:  x\ndata: y\n\nevent: e\n\ndata\n\n',
      want: [
        ['message', ' x\ny'],
        ['message', ''],
      ],
    },
    { name: 'an unfinished message is not handed on', text: 'event: a\ndata: 1\n', want: [] },
  ];

  it.each(cases)('$name, whole and cut at every place', ({ text, want }) => {
    expect(parseInPieces(text, [])).toEqual(want);
    for (let cut = 0; cut <= text.length; cut++) expect(parseInPieces(text, [cut])).toEqual(want);
    expect(parseInPieces(text, [...text].map((_, i) => i))).toEqual(want);
  });
});

function chunkedBody(chunks: string[]): ReadableStream<Uint8Array> {
  const bytes = chunks.map((c) => new TextEncoder().encode(c));
  return new ReadableStream({
    pull(controller) {
      const next = bytes.shift();
      if (next) controller.enqueue(next);
      else controller.close();
    },
  });
}

describe('event stream over fetch', () => {
  it('hands every message to the listeners of its name in order, a character cut between reads, and connects again', async () => {
    // "é" is two bytes in UTF-8: cut between them.
    const text = 'event: a\ndata: "é1"\n\nevent: b\ndata: 2\n\nevent: a\ndata: 3\n\n';
    const raw = new TextEncoder().encode(text);
    const cut = text.indexOf('é') + 1;
    const body = new ReadableStream<Uint8Array>({
      start(c) {
        c.enqueue(raw.slice(0, cut));
        c.enqueue(raw.slice(cut));
        c.close();
      },
    });
    // Every connection after the first gets a body of its own (a body can be read only once).
    const fetcher = vi
      .fn()
      .mockResolvedValueOnce({ status: 200, body })
      .mockImplementation(async () => ({ status: 200, body: chunkedBody([]) }));
    const got: string[] = [];
    const stream = new FetchEventStream('/events?token=t', fetcher as unknown as typeof fetch, 5);
    stream.addEventListener('a', (m) => got.push(`a ${m.data}`));
    stream.addEventListener('b', (m) => got.push(`b ${m.data}`));
    await vi.waitFor(() => expect(fetcher.mock.calls.length).toBeGreaterThanOrEqual(2));
    expect(got).toEqual(['a "é1"', 'b 2', 'a 3']);
    expect(fetcher.mock.calls[0][0]).toBe('/events?token=t');
    expect(fetcher.mock.calls[0][1]).toMatchObject({ credentials: 'omit', headers: { Accept: 'text/event-stream' } });
  });

  it('hands a long read on in pieces, each once a task, the rest after a turn for the page', async () => {
    // Twelve messages of 20 characters each, in one read; the parser takes 20 at a time and each
    // message costs the listener 3 ms, so the 8 ms budget runs out after every third message.
    const messages = Array.from({ length: 12 }, (_, i) => `data: ${String(i).padStart(12, '0')}\n\n`);
    expect(new Set(messages.map((m) => m.length))).toEqual(new Set([20]));
    let clock = 0;
    const got: string[] = [];
    const turnsAfter: number[] = [];
    const pace: StreamPace = {
      now: () => clock,
      nextTask: async () => void turnsAfter.push(got.length),
      budgetMs: 8,
      slice: 20,
    };
    const fetcher = vi
      .fn()
      .mockResolvedValueOnce({ status: 200, body: chunkedBody([messages.join('')]) })
      .mockImplementation(() => new Promise(() => {}));
    const stream = new FetchEventStream('/events', fetcher as unknown as typeof fetch, 5, undefined, pace);
    stream.addEventListener('message', (m) => {
      got.push(m.data);
      clock += 3;
    });
    await vi.waitFor(() => expect(got).toHaveLength(12));
    expect(got).toEqual(messages.map((m) => m.slice(6, -2)));
    expect(turnsAfter).toEqual([3, 6, 9]);
  });

  it('connects again naming the last event it had, and only once it had one', async () => {
    const fetcher = vi
      .fn()
      .mockResolvedValueOnce({ status: 200, body: chunkedBody([': keep-alive\n\n']) })
      .mockResolvedValueOnce({ status: 200, body: chunkedBody(['id: 41\nevent: a\ndata: 1\n\nid: 42\nevent: a\ndata: 2\n\nid: 43\nevent: a\n']) })
      .mockResolvedValueOnce({ status: 200, body: chunkedBody([]) })
      .mockImplementation(() => new Promise(() => {}));
    const got: string[] = [];
    const stream = new FetchEventStream('/events', fetcher as unknown as typeof fetch, 1);
    stream.addEventListener('a', (m) => got.push(m.data));
    await vi.waitFor(() => expect(fetcher).toHaveBeenCalledTimes(4));
    const sent = fetcher.mock.calls.map((c) => (c[1] as RequestInit).headers as Record<string, string>);
    expect(sent.map((h) => h['Last-Event-ID'])).toEqual([undefined, undefined, '42', '42']);
    expect(got).toEqual(['1', '2']);
  });

  it('gives up on a refused stream', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fetcher = vi.fn().mockResolvedValue({ status: 401, body: null });
    const refused: number[] = [];
    new FetchEventStream('/events', fetcher as unknown as typeof fetch, 1, (status) => refused.push(status));
    await vi.waitFor(() => expect(errors).toHaveBeenCalled());
    expect(refused).toEqual([401]);
    await new Promise((r) => setTimeout(r, 20));
    expect(fetcher).toHaveBeenCalledTimes(1);
    errors.mockRestore();
  });
});
