// What the scan overlay keeps of a running scan: which wheel of how many.
import { percentOf } from '../state/format';
import type { ScanProgress } from '../state/types';

export interface ScanView {
  total: number;
  current: number;
  currentName: string;
}

export function freshScanView(): ScanView {
  return { total: 0, current: 0, currentName: '' };
}

export function applyScanEvent(view: ScanView, ev: ScanProgress): ScanView {
  switch (ev.kind) {
    case 'started':
      return { total: ev.total_wheels, current: 0, currentName: '' };
    case 'wheel':
      return { total: ev.total, current: ev.index + 1, currentName: ev.name };
    default:
      return view;
  }
}

export function scanPercent(view: ScanView): number {
  return percentOf(view.current, view.total);
}
