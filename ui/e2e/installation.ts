// Builds small Velarro installations on disk for the browser tests: main menu, media trees,
// settings INIs and ROM folders, with file sizes chosen so that every figure can be checked.
import { closeSync, mkdirSync, openSync, truncateSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

/** Relative path → size in bytes (filled with a repeating pattern) or exact text contents. */
export type Tree = Record<string, number | string>;

export function writeTree(base: string, tree: Tree): void {
  for (const [rel, content] of Object.entries(tree)) {
    const path = join(base, rel);
    mkdirSync(dirname(path), { recursive: true });
    if (typeof content === 'string') writeFileSync(path, content);
    else writeFileSync(path, Buffer.alloc(content, rel));
  }
}

export function xmlAttr(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

export function mainMenuXml(wheels: string[]): string {
  const games = wheels.map((w) => `  <game name="${xmlAttr(w)}"/>`).join('\n');
  return `<?xml version="1.0" encoding="UTF-8"?>\n<menu>\n${games}\n</menu>\n`;
}

export function exeInfoIni(rompath: string, romextension: string): string {
  return `[exe info]\r\nrompath=${rompath}\r\nromextension=${romextension}\r\n`;
}

export interface WheelEntry {
  name: string;
  media?: Tree;
  /** ROM folder (absolute) and its files; the wheel's settings file points at it. */
  roms?: { dir: string; files?: Tree; ext: string; settingsFolder?: 'Settings' | 'Settings_Windows' | 'Settings_Android' };
}

export function buildInstallation(root: string, wheels: WheelEntry[], extra: Tree = {}): void {
  writeTree(root, { 'Databases/Main Menu/Main Menu.xml': mainMenuXml(wheels.map((w) => w.name)), ...extra });
  for (const w of wheels) {
    if (w.media) writeTree(join(root, 'Media', w.name), w.media);
    if (w.roms) {
      mkdirSync(w.roms.dir, { recursive: true });
      if (w.roms.files) writeTree(w.roms.dir, w.roms.files);
      writeTree(root, { [`${w.roms.settingsFolder ?? 'Settings'}/${w.name}.ini`]: exeInfoIni(w.roms.dir, w.roms.ext) });
    }
  }
}

/**
 * The main test installation. Figures (min media rules: Images keeps Wheel, Themes its root,
 * Video its root, Sound whole; Manuals and Images/Genre are dropped):
 * - Arcade: media 20,992 B full, 13,824 B min; ROMs 8,100 B in a folder outside the root,
 *   shared with Sega Genesis; entries a mix of .zip, .7z, a text file and a subfolder.
 * - Nintendo Entertainment System: media 9,216 B (all kept); ROMs 100,000 B inside the root.
 * - Sega Genesis: media 1,024 B; uses Arcade's ROM folder.
 * - Empty Wheel: no media folder and no ROM folder.
 */
export function mainInstallation(base: string): { root: string; arcadeRoms: string; nesRoms: string } {
  const root = join(base, 'Velarro');
  const arcadeRoms = join(base, 'roms', 'Arcade');
  const nesRoms = join(root, 'Roms', 'NES');
  buildInstallation(
    root,
    [
      {
        name: 'Arcade',
        media: {
          'Images/Wheel/Arcade.png': 2048,
          'Images/Genre/genre.png': 3072,
          'Video/Arcade.mp4': 10_240,
          'Manuals/manual.pdf': 4096,
          'Themes/Arcade.zip': 1024,
          'Sound/click.mp3': 512,
        },
        roms: {
          dir: arcadeRoms,
          ext: 'zip',
          files: {
            'street1.zip': 1000,
            'street2.zip': 2000,
            'street3.7z': 1500,
            'pacman.zip': 3000,
            'readme.txt': 100,
            'bios/bios.bin': 500,
          },
        },
      },
      {
        name: 'Nintendo Entertainment System',
        media: { 'Video/nes.mp4': 8192, 'Images/Wheel/nes.png': 1024 },
        roms: { dir: nesRoms, ext: 'nes', settingsFolder: 'Settings_Windows', files: { 'mario.nes': 40_000, 'zelda.nes': 60_000 } },
      },
      { name: 'Sega Genesis', media: { 'Images/Wheel/sg.png': 1024 }, roms: { dir: arcadeRoms, ext: 'zip|7z' } },
      { name: 'Empty Wheel' },
    ],
    {
      'Media/Frontend/Images/logo.png': 100,
      'Media/Main Menu/Images/Wheel/Arcade.png': 200,
      'Settings/Settings.ini': '[Main]\r\nexit=1\r\n',
    },
  );
  return { root, arcadeRoms, nesRoms };
}

/**
 * One wheel whose ROM folder takes long enough to copy that a cancel lands in the middle: large
 * sparse files, which cost no disk at the source and are read back as zeros.
 */
export function bigInstallation(base: string, files: number, size: number): { root: string } {
  const root = join(base, 'BigVelarro');
  const roms = join(base, 'bigroms', 'Big');
  buildInstallation(root, [{ name: 'Big', media: { 'Video/big.mp4': 1024 }, roms: { dir: roms, ext: 'zip' } }]);
  for (let i = 0; i < files; i++) {
    const path = join(roms, `rom${String(i).padStart(3, '0')}.zip`);
    closeSync(openSync(path, 'w'));
    truncateSync(path, size);
  }
  return { root };
}

/**
 * An installation of many wheels, each with a small media tree, so that its scan takes long
 * enough for a person to act while the overlay is up.
 */
export function manyWheelsInstallation(base: string, wheels: number, first: WheelEntry[] = []): { root: string; names: string[] } {
  const root = join(base, 'ManyVelarro');
  const names = Array.from({ length: wheels }, (_, i) => `Many ${String(i).padStart(4, '0')}`);
  buildInstallation(root, [
    ...first,
    ...names.map((name) => ({
      name,
      media: { 'Images/Wheel/w.png': 10, 'Video/v.mp4': 10, 'Themes/t.zip': 10, 'Images/Artwork1/a.png': 10, 'Sound/s.mp3': 10 },
    })),
  ]);
  return { root, names };
}
