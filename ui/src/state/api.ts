// One method per command of the core, plus the folder picker, the two progress channels and the
// shell's word that events were lost.
// No method catches: callers receive the rejection (an AppError object or a shell text).
import { callCommand, EVENTS_LOST, listenEvent, openDialog, type Unsubscribe } from './bridge';
import type {
  CopyProgress,
  DestInfo,
  MediaNode,
  RomListing,
  ScanProgress,
  ScanResult,
  Selection,
  SelectionSizes,
} from './types';

export const api = {
  scanSource: (source: string) => callCommand<ScanResult>('cmd_scan_source', { source }),
  getDestInfo: (dest: string) => callCommand<DestInfo>('cmd_get_dest_info', { dest }),
  listMediaTree: (source: string, wheel: string, subPath?: string | null) =>
    callCommand<MediaNode[]>('cmd_list_media_tree', { source, wheel, subPath: subPath ?? null }),
  listRomEntities: (source: string, wheel: string) => callCommand<RomListing>('cmd_list_rom_entities', { source, wheel }),
  computeSelectionSizes: (selection: Selection) =>
    callCommand<SelectionSizes>('cmd_compute_selection_sizes', { args: { selection } }),
  listProfiles: () => callCommand<string[]>('cmd_list_profiles', {}),
  saveProfile: (name: string, selection: Selection) => callCommand<null>('cmd_save_profile', { name, selection }),
  loadProfile: (name: string) => callCommand<Selection>('cmd_load_profile', { name }),
  deleteProfile: (name: string) => callCommand<null>('cmd_delete_profile', { name }),
  startCopy: (selection: Selection, dest: string) => callCommand<null>('cmd_start_copy', { selection, dest }),
  cancelCopy: () => callCommand<null>('cmd_cancel_copy', {}),
  pickFolder: (title: string) => openDialog({ directory: true, title }),
  onCopyProgress: (handler: (p: CopyProgress) => void): Promise<Unsubscribe> =>
    listenEvent<CopyProgress>('copy://progress', (r) => handler(r.payload)),
  onScanProgress: (handler: (p: ScanProgress) => void): Promise<Unsubscribe> =>
    listenEvent<ScanProgress>('scan://progress', (r) => handler(r.payload)),
  /** The shell dropped events on their way to this page: what it shows of a job may be incomplete. */
  onEventsLost: (handler: () => void): Promise<Unsubscribe> => listenEvent<unknown>(EVENTS_LOST, () => handler()),
};

export type Api = typeof api;
