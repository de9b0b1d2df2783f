// The keyboard under a modal layer: nothing beneath it may be reached. A layer that traps the
// focus (the copy dialog) moves Tab round its own controls; one that holds it (the scan overlay)
// leaves the focus where it is and lets only the element it keeps (the source field) take keys.

export type KeyRule = 'trap' | 'hold';
/** Where a key press lands: in a modal panel, in the element the layer keeps, or beneath. */
export type KeyPlace = 'panel' | 'kept' | 'beneath';
export type KeyVerdict = 'pass' | 'block' | 'next' | 'previous';

export function modalKeyVerdict(rule: KeyRule, key: string, shift: boolean, place: KeyPlace): KeyVerdict {
  if (key === 'Tab') {
    if (rule === 'hold') return 'block';
    return shift ? 'previous' : 'next';
  }
  return place === 'beneath' ? 'block' : 'pass';
}

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [href], [tabindex]:not([tabindex="-1"])';

/** The panel's control after (or before) `current`, round the ends; null when it has none. */
export function focusStep(panel: Element, current: Element | null, backwards: boolean): HTMLElement | null {
  const all = [...panel.querySelectorAll<HTMLElement>(FOCUSABLE)];
  if (all.length === 0) return null;
  const at = current ? all.indexOf(current as HTMLElement) : -1;
  if (at === -1) return backwards ? all[all.length - 1] : all[0];
  return all[(at + (backwards ? all.length - 1 : 1)) % all.length];
}

export interface ModalKeysOptions {
  rule: KeyRule;
  /** The element beneath that keeps its keys while the layer is shown. */
  keeps?: (el: Element) => boolean;
}

/**
 * Applies the rule to every key press of the window while `panel` is shown; a trapping layer
 * also takes the focus into its panel, makes what lies beside it inert, and gives the focus back
 * when it goes. Returns the undo.
 */
export function holdKeys(panel: HTMLElement, options: ModalKeysOptions): () => void {
  const win = panel.ownerDocument.defaultView!;
  const place = (target: EventTarget | null): KeyPlace => {
    if (!(target instanceof Element)) return 'beneath';
    if (target.closest('[data-modal-panel]')) return 'panel';
    return options.keeps?.(target) ? 'kept' : 'beneath';
  };
  const onKey = (e: KeyboardEvent) => {
    const verdict = modalKeyVerdict(options.rule, e.key, e.shiftKey, place(e.target));
    if (verdict === 'pass') return;
    e.preventDefault();
    // Other layers listen on the window too; only the page beneath must not hear the key.
    e.stopPropagation();
    if (verdict === 'block') return;
    const next = focusStep(panel, panel.ownerDocument.activeElement, verdict === 'previous');
    (next ?? panel).focus({ preventScroll: true });
  };
  win.addEventListener('keydown', onKey, true);
  if (options.rule === 'hold') return () => win.removeEventListener('keydown', onKey, true);

  const before = panel.ownerDocument.activeElement as HTMLElement | null;
  const layer = panel.closest('[data-modal-layer]') ?? panel;
  const made = [...(layer.parentElement?.children ?? [])].filter((el) => el !== layer && !el.hasAttribute('inert'));
  for (const el of made) el.setAttribute('inert', '');
  panel.focus({ preventScroll: true });
  return () => {
    win.removeEventListener('keydown', onKey, true);
    for (const el of made) el.removeAttribute('inert');
    if (before?.isConnected) before.focus({ preventScroll: true });
  };
}
