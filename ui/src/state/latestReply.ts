// Requests whose replies may come back in any order, of which only the latest counts: a reply
// for a request that a later one has replaced is dropped.

export class LatestReply {
  private latest = 0;

  /** A new request, replacing every earlier one: the test of whether it is still the latest. */
  begin(): () => boolean {
    const mine = ++this.latest;
    return () => mine === this.latest;
  }

  /** A request that belongs with the latest one: counts until the next `begin`. */
  join(): () => boolean {
    const mine = this.latest;
    return () => mine === this.latest;
  }
}
