import { afterEach, describe, expect, it } from 'vitest';
import { focusStep, holdKeys, modalKeyVerdict, type KeyPlace, type KeyRule, type KeyVerdict } from './modalKeys';

describe('modal key verdict', () => {
  it.each<[KeyRule, string, boolean, KeyPlace, KeyVerdict]>([
    ['trap', 'Tab', false, 'panel', 'next'],
    ['trap', 'Tab', true, 'panel', 'previous'],
    ['trap', 'Tab', false, 'beneath', 'next'],
    ['trap', ' ', false, 'beneath', 'block'],
    ['trap', 'Enter', false, 'panel', 'pass'],
    ['hold', 'Tab', false, 'kept', 'block'],
    ['hold', 'Tab', true, 'beneath', 'block'],
    ['hold', 'Enter', false, 'kept', 'pass'],
    ['hold', 'x', false, 'kept', 'pass'],
    ['hold', ' ', false, 'beneath', 'block'],
    ['hold', 'ArrowDown', false, 'beneath', 'block'],
  ])('%s: %j (shift %s) on %s -> %s', (rule, key, shift, place, verdict) => {
    expect(modalKeyVerdict(rule, key, shift, place)).toBe(verdict);
  });
});

// A page with a field and a button beneath, and a layer holding a panel of two buttons.
function page() {
  document.body.innerHTML = `
    <main>
      <div class="top"><input id="field" data-scan-source><button id="below">Below</button></div>
      <div class="layer" data-modal-layer><div class="dlg" tabindex="-1" data-modal-panel>
        <button id="one">One</button><button id="off" disabled>Off</button><button id="two">Two</button>
      </div></div>
    </main>`;
  const $ = (id: string) => document.getElementById(id) as HTMLElement;
  const panel = document.querySelector('.dlg') as HTMLElement;
  const heard: string[] = [];
  for (const id of ['field', 'below']) $(id).addEventListener('keydown', (e) => heard.push(`${id} ${e.key}`));
  const press = (key: string, shift = false) => {
    const target = document.activeElement ?? document.body;
    const e = new KeyboardEvent('keydown', { key, shiftKey: shift, bubbles: true, cancelable: true });
    target.dispatchEvent(e);
    return e.defaultPrevented;
  };
  return { $, panel, heard, press };
}

afterEach(() => (document.body.innerHTML = ''));

describe('focus step', () => {
  it('goes round the enabled controls of the panel', () => {
    const { $, panel } = page();
    expect(focusStep(panel, null, false)).toBe($('one'));
    expect(focusStep(panel, null, true)).toBe($('two'));
    expect(focusStep(panel, $('one'), false)).toBe($('two'));
    expect(focusStep(panel, $('two'), false)).toBe($('one'));
    expect(focusStep(panel, $('one'), true)).toBe($('two'));
    expect(focusStep(panel, $('below'), false)).toBe($('one'));
    panel.innerHTML = '<span>nothing to focus</span>';
    expect(focusStep(panel, null, false)).toBeNull();
  });
});

describe('hold keys', () => {
  it('a trapping layer takes the focus, keeps Tab inside, silences the page and gives the focus back', () => {
    const { $, panel, heard, press } = page();
    $('below').focus();
    const undo = holdKeys(panel, { rule: 'trap' });
    expect(document.activeElement).toBe(panel);
    expect(document.querySelector('.top')!.hasAttribute('inert')).toBe(true);
    const seen: string[] = [];
    for (let i = 0; i < 5; i++) {
      press('Tab');
      seen.push(document.activeElement!.id);
    }
    for (let i = 0; i < 5; i++) {
      press('Tab', true);
      seen.push(document.activeElement!.id);
    }
    expect(seen).toEqual(['one', 'two', 'one', 'two', 'one', 'two', 'one', 'two', 'one', 'two']);
    // A key aimed at the page beneath (focus put there by other means) reaches nothing.
    $('below').focus();
    expect(press(' ')).toBe(true);
    expect(heard).toEqual([]);
    undo();
    expect(document.querySelector('.top')!.hasAttribute('inert')).toBe(false);
    expect(document.activeElement).toBe($('below'));
    expect(press('Enter')).toBe(false);
    expect(heard).toEqual(['below Enter']);
  });

  it('a holding layer leaves the focus where it is and lets only the kept field take keys', () => {
    const { $, panel, heard, press } = page();
    $('field').focus();
    const undo = holdKeys(panel, { rule: 'hold', keeps: (el) => el.matches('[data-scan-source]') });
    expect(document.activeElement).toBe($('field'));
    expect(document.querySelector('.top')!.hasAttribute('inert')).toBe(false);
    expect(press('Tab')).toBe(true);
    expect(press('Tab', true)).toBe(true);
    expect(document.activeElement).toBe($('field'));
    expect(press('Enter')).toBe(false);
    $('below').focus();
    expect(press(' ')).toBe(true);
    expect(press('Enter')).toBe(true);
    expect(heard).toEqual(['field Enter']);
    undo();
    press(' ');
    expect(heard).toEqual(['field Enter', 'below  ']);
  });
});
