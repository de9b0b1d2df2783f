import { describe, expect, it } from 'vitest';
import { LatestReply } from './latestReply';

describe('LatestReply', () => {
  it('takes the replies of the latest request and of those that joined it, drops the rest', () => {
    const replies = new LatestReply();
    const first = replies.begin();
    const withFirst = replies.join();
    expect([first(), withFirst()]).toEqual([true, true]);
    const second = replies.begin();
    const withSecond = replies.join();
    // The first request's replies, arriving after the second began, are dropped.
    expect([first(), withFirst(), second(), withSecond()]).toEqual([false, false, true, true]);
    replies.begin();
    expect([second(), withSecond()]).toEqual([false, false]);
  });
});
