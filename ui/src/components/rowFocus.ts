// The keyboard focus in a list that draws only some of its rows: Tab and Shift+Tab go through
// the rows in list order wherever the view is scrolled, Tab into the list from before it reaches
// its first row and Shift+Tab from after it its last stop, and the row holding the focus is
// reported so that the list keeps it drawn. A row is an element of class `row` with its key in
// `data-wheel`; its check box is the `input` inside it.
import { endStop, nextStop, type FocusStop } from './rowWindow';

/** What the focus needs of the list. */
export interface FocusList {
  /** The element that holds the drawn rows (undefined before it is mounted). */
  view(): HTMLElement | undefined;
  count(): number;
  /** The list index of the row with this key, -1 when it has none. */
  indexOf(key: string): number;
  keyAt(index: number): string;
  /** Whether the row at `index` has a box that takes the focus. */
  hasBox(index: number): boolean;
  /** Draws the row with this key at once, for the moment it takes the focus (null: no longer needed). */
  reach(key: string | null): void;
  /** The row holding the keyboard focus, null once the focus has left the list. */
  pinned(key: string | null): void;
}

/** The list's event handlers: `noteTab` on the window's capturing keydown, the others on the view. */
export interface RowFocus {
  noteTab(e: KeyboardEvent): void;
  focusIn(e: FocusEvent): void;
  focusOut(e: FocusEvent): void;
  keyDown(e: KeyboardEvent): void;
}

// The window's web view names Shift+Tab's key "Unidentified"; the key's place is Tab's all the same.
const isTab = (e: KeyboardEvent) => e.key === 'Tab' || e.code === 'Tab';

export function rowFocus(list: FocusList): RowFocus {
  // A Tab key on its way through the page: the browser moves the focus right after its keydown,
  // within the same task. A click or a script that focuses a row is not redirected.
  let tabbing = false;

  const rowElement = (key: string) => {
    for (const r of list.view()?.querySelectorAll<HTMLElement>('.row') ?? []) if (r.dataset.wheel === key) return r;
  };

  // The focus goes to a stop that is drawn for the moment it takes it; from then on it is pinned.
  function focusStop(stop: FocusStop) {
    const key = list.keyAt(stop.index);
    list.reach(key);
    const row = rowElement(key);
    (stop.box ? row?.querySelector('input') : row)?.focus();
    list.reach(null);
  }

  // The row elements stand in drawing order, not list order, so the browser's own step into the
  // list would land on any row.
  function enter(from: EventTarget | null, view: HTMLElement) {
    if (!(from instanceof Node)) return;
    const last = (from.compareDocumentPosition(view) & Node.DOCUMENT_POSITION_PRECEDING) !== 0;
    const stop = endStop(last, list.count(), (i) => list.hasBox(i));
    if (stop) focusStop(stop);
  }

  const inside = (view: HTMLElement | undefined, node: EventTarget | null) => node instanceof Node && view !== undefined && view.contains(node);

  return {
    noteTab(e) {
      if (!isTab(e) || tabbing) return;
      tabbing = true;
      setTimeout(() => (tabbing = false));
    },
    focusIn(e) {
      const view = list.view();
      list.pinned((e.target as HTMLElement).closest<HTMLElement>('.row')?.dataset.wheel ?? null);
      if (tabbing && view && !inside(view, e.relatedTarget)) enter(e.relatedTarget, view);
    },
    focusOut(e) {
      if (!inside(list.view(), e.relatedTarget)) list.pinned(null);
    },
    // Past either end, the browser moves on from the list's first or last element in the page.
    keyDown(e) {
      const view = list.view();
      if (!isTab(e) || e.altKey || e.ctrlKey || e.metaKey || !view) return;
      const target = e.target as HTMLElement;
      const row = target.closest<HTMLElement>('.row');
      const index = row?.dataset.wheel === undefined ? -1 : list.indexOf(row.dataset.wheel);
      if (row === null || index < 0) return;
      const next = nextStop({ index, box: target !== row }, e.shiftKey, list.count(), (i) => list.hasBox(i));
      if (next !== null) {
        e.preventDefault();
        focusStop(next);
        return;
      }
      const stops = view.querySelectorAll<HTMLElement>('.row:not([hidden]), .row:not([hidden]) input:not(:disabled)');
      stops[e.shiftKey ? 0 : stops.length - 1]?.focus({ preventScroll: true });
    },
  };
}
