// The top bar's steps: scanning a source, checking a destination and the two folder pickers.
import { api } from '../state/api';
import { reportFailure } from '../state/failure';
import { LatestReply } from '../state/latestReply';
import { setDestination, setSource } from '../state/mutations';
import { destInfo, scanning, scanResult } from '../state/stores';
import { ScanRequests } from './scanRequests';

const scans = new ScanRequests({
  scan: (path) => api.scanSource(path),
  busy: (on) => scanning.set(on),
  apply: (result) => scanResult.set(result),
  failed: (err) => reportFailure(err, { what: 'scan', alert: 'Scan', hint: '\n\n(Open dev tools — Ctrl+Shift+I in dev build — for full details.)' }),
  // A scan that a later one replaced: its failure is no news to the person.
  superseded: (err) => reportFailure(err, { what: 'scan' }),
});

/** Sets the source and scans it, after the scan that runs if there is one. */
export function startScan(path: string): Promise<void> {
  setSource(path);
  return scans.request(path);
}

// The core checks each destination apart, so that a drive that does not answer holds up no
// other call; the replies may then come in any order, and only the latest check's is shown
// (an earlier one describes a destination no longer named).
const destChecks = new LatestReply();

export async function checkDestination(path: string): Promise<void> {
  setDestination(path);
  const latest = destChecks.begin();
  try {
    const info = await api.getDestInfo(path);
    if (latest()) destInfo.set(info);
  } catch (err) {
    reportFailure(err, { what: 'dest info', alert: 'Destination check' });
  }
}

async function pick(title: string, then: (path: string) => Promise<void>): Promise<void> {
  let chosen: string | null;
  try {
    chosen = await api.pickFolder(title);
  } catch (err) {
    reportFailure(err, { what: 'pickFolder', alert: 'Folder picker' });
    return;
  }
  if (typeof chosen === 'string') await then(chosen);
}

export const browseSource = () => pick('Select Velarro source folder', startScan);
export const browseDestination = () => pick('Select destination folder', checkDestination);

/** What a field does on Enter (`onEnter`) or on leaving it, given its text and the current value. */
export function commitField(text: string, current: string, onEnter: boolean): string | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  if (!onEnter && trimmed === current) return null;
  return trimmed;
}
