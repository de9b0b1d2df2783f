// The one order of names on the page, for the wheel list and the ROM picker alike: alphabetical
// without regard to case; accents, then case, decide only between names otherwise equal; digits
// compare as characters. The locale is named, not taken from the machine: under a C or POSIX
// locale the web view's default collation puts every capital first.

export const nameCollator = new Intl.Collator('en', { usage: 'sort', sensitivity: 'variant', numeric: false, ignorePunctuation: false });

export const compareNames = (a: string, b: string): number => nameCollator.compare(a, b);
