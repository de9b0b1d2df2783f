// A large Velarro installation for the page bench: `count` wheels in the main menu, the first of
// them ("Bulk") with a ROM folder of `files` entries; every other wheel has a settings file, a
// small ROM folder and a little media. Sizes differ from wheel to wheel, and every 97th name is
// long enough to wrap in the wheel list. Also the two profiles the steps load, and their arguments.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { selection } from '../event_path/installation.mjs';

function put(path, text) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

const xmlText = (s) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

const BULK = 'Bulk';
const PROFILE_ALL = 'bench-all';
const PROFILE_BULK = 'bench-bulk';

export function buildLargeInstallation(base, count, files) {
  const bulk = BULK;
  const root = join(base, 'Velarro');
  const wheels = [bulk];
  for (let i = 1; i < count; i++) {
    const n = String(i).padStart(4, '0');
    wheels.push(i % 97 === 0 ? `Arcade Collection ${n} with a name long enough to wrap in its column of the list` : `System ${n}`);
  }
  put(join(root, 'Databases', 'Main Menu', 'Main Menu.xml'), `<menu>\n${wheels.map((w) => `  <game name="${xmlText(w)}"/>\n`).join('')}</menu>\n`);
  wheels.forEach((w, i) => {
    const roms = join(base, 'roms', w);
    put(join(root, 'Settings', `${w}.ini`), `[exe info]\r\nrompath=${roms}\r\nromextension=zip\r\n`);
    put(join(root, 'Media', w, 'Images', 'Wheel', `${w}.png`), 'p'.repeat(1 + (i % 50) * 40));
    put(join(root, 'Media', w, 'Video', `${w}.mp4`), 'v'.repeat(1 + (i % 31) * 100));
    mkdirSync(roms, { recursive: true });
    if (w === bulk) {
      for (let f = 0; f < files; f++) writeFileSync(join(roms, `rom${String(f).padStart(5, '0')}.zip`), 'r');
    } else {
      for (let f = 0; f < 2; f++) writeFileSync(join(roms, `game${f}.zip`), 'g'.repeat(1 + ((i * 7 + f) % 64) * 30));
    }
  });
  return { root, wheels, bulk, bulkRoms: join(base, 'roms', bulk) };
}

/** A profile of `checked` wheels ticked and every option as the page starts, for `dest`. */
export function profileSelection(source, dest, checked) {
  const base = selection(source, dest);
  const wheels = {};
  for (const w of checked) wheels[w] = { checked: true, media_overrides: {}, rom_overrides: {} };
  return { ...base, options: { ...base.options, min_wheel_media: true }, wheels };
}

/** The profiles "bench-all" (every wheel ticked) and "bench-bulk" (Bulk alone) in `appdata`. */
export function writeBenchProfiles(appdata, made, dest) {
  const dir = join(appdata, 'Quorvel', 'profiles');
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, `${PROFILE_ALL}.json`), JSON.stringify(profileSelection(made.root, dest, made.wheels), null, 2));
  writeFileSync(join(dir, `${PROFILE_BULK}.json`), JSON.stringify(bulkSelection(made, dest), null, 2));
}

export function bulkSelection(made, dest) {
  return profileSelection(made.root, dest, [made.bulk]);
}

/** What page_steps.js's quorvelPageBench takes. */
export function stepArgs(made, dest) {
  return { source: made.root, dest, bulk: made.bulk, allProfile: PROFILE_ALL, bulkProfile: PROFILE_BULK };
}
