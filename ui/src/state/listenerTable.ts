// Which page callback listens under which listener id to which event: the table the bridge
// keeps to end a subscription, and the one the HTTP shell delivers the stream's events by.
export class ListenerTable {
  // event name -> (listener id -> callback id)
  private readonly byEvent = new Map<string, Map<number, number>>();

  add(event: string, eventId: number, callbackId: number): void {
    let byId = this.byEvent.get(event);
    if (!byId) this.byEvent.set(event, (byId = new Map()));
    byId.set(eventId, callbackId);
  }

  /** Removes the listener; its callback id, if it was there. */
  remove(event: string, eventId: number): number | undefined {
    const byId = this.byEvent.get(event);
    const callbackId = byId?.get(eventId);
    byId?.delete(eventId);
    if (byId?.size === 0) this.byEvent.delete(event);
    return callbackId;
  }

  /** The listeners of `event` as [listener id, callback id], a copy safe to change the table under. */
  of(event: string): [number, number][] {
    return [...(this.byEvent.get(event) ?? [])];
  }
}
