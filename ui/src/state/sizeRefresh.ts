// Keeps `sizes` current: one size request 50 ms after the last change of the selection or scan.
import { get } from 'svelte/store';
import { api } from './api';
import { reportFailure } from './failure';
import { emptySizes, scanResult, selection, sizes } from './stores';
import { setOwn } from './records';
import type { SelectionSizes, Sizes } from './types';

export const SIZE_REFRESH_DELAY_MS = 50;

export function toSizes(reply: SelectionSizes): Sizes {
  const next = emptySizes();
  next.total = reply.total;
  for (const [name, w] of Object.entries(reply.per_wheel ?? {})) {
    setOwn(next.perWheelRom, name, w.rom);
    setOwn(next.perWheelMedia, name, w.media);
    setOwn(next.perWheelRomShared, name, w.rom_shared);
    setOwn(next.perWheelSharedWith, name, w.rom_shared_with);
  }
  return next;
}

/** Starts the refresh; returns the function that stops it. */
export function startSizeRefresh(delayMs = SIZE_REFRESH_DELAY_MS): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const request = () => {
    timer = undefined;
    api.computeSelectionSizes(get(selection)).then(
      (reply) => sizes.set(toSizes(reply)),
      (err) => {
        reportFailure(err, { what: 'computeSelectionSizes' });
        sizes.set(emptySizes());
      },
    );
  };
  const schedule = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(request, delayMs);
  };
  const stops = [selection.subscribe(schedule), scanResult.subscribe(schedule)];
  return () => {
    stops.forEach((stop) => stop());
    if (timer !== undefined) clearTimeout(timer);
  };
}
