// The wire types against what the core really sends. The C++ test WireSamples writes one sample
// of every reply, event and error kind into <build>/wire_samples (index.json says where each
// goes on the wire); this test reads the types of api.ts's calls and of types.ts with the
// TypeScript compiler and checks every sample against its type, both ways: a field the core sends
// that the type lacks fails, and so does a field or a payload kind the type declares that no
// sample carries.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const here = dirname(fileURLToPath(import.meta.url));
const fromEnv = process.env.QUORVEL_WIRE_SAMPLES;
const samplesDir = fromEnv ?? resolve(here, '../../../build/wire_samples');

interface IndexEntry {
  where: 'reply' | 'event' | 'error';
  name: string;
  file: string;
}

/** The wire types: each command's and event's type argument in api.ts, and types.ts's AppError. */
function wireTypes() {
  const apiFile = join(here, 'api.ts');
  const program = ts.createProgram([apiFile], {
    strict: true,
    noEmit: true,
    target: ts.ScriptTarget.ES2022,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
    skipLibCheck: true,
    // Only the wire types are asked for: no DOM, no ambient packages, so the program builds fast.
    lib: ['lib.es2022.d.ts'],
    types: [],
  });
  const checker = program.getTypeChecker();
  const replies = new Map<string, ts.Type>();
  const events = new Map<string, ts.Type>();
  const visit = (node: ts.Node) => {
    if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && node.typeArguments?.length === 1) {
      const [first] = node.arguments;
      const target = { callCommand: replies, listenEvent: events }[node.expression.text];
      if (target && first && ts.isStringLiteral(first)) target.set(first.text, checker.getTypeFromTypeNode(node.typeArguments[0]));
    }
    ts.forEachChild(node, visit);
  };
  visit(program.getSourceFile(apiFile)!);
  const typesModule = checker.getSymbolAtLocation(program.getSourceFile(join(here, 'types.ts'))!)!;
  const appError = checker.getExportsOfModule(typesModule).find((s) => s.name === 'AppError');
  return { checker, replies, events, appError: appError && checker.getDeclaredTypeOfSymbol(appError) };
}

/** Checks JSON values against types and remembers which fields and kinds the samples carried. */
class ShapeCheck {
  readonly faults: string[] = [];
  private readonly fieldsSeen = new Map<string, { declared: string[]; seen: Set<string> }>();
  private readonly kindsSeen = new Map<string, { declared: string[]; seen: Set<string> }>();

  constructor(private readonly checker: ts.TypeChecker) {}

  /** Faults of `value` against `type`, each starting with `at`; nothing is remembered. */
  private faultsOf(value: unknown, type: ts.Type, at: string, remember: boolean): string[] {
    const c = this.checker;
    const f = type.flags;
    if (f & (ts.TypeFlags.Any | ts.TypeFlags.Unknown)) return [`${at}: declared ${c.typeToString(type)}, which checks nothing`];
    if (f & ts.TypeFlags.Null) return value === null ? [] : [`${at}: ${JSON.stringify(value)} where null is declared`];
    if (f & ts.TypeFlags.StringLiteral) {
      const want = (type as ts.StringLiteralType).value;
      return value === want ? [] : [`${at}: ${JSON.stringify(value)} where "${want}" is declared`];
    }
    if (f & ts.TypeFlags.String) return typeof value === 'string' ? [] : [`${at}: ${JSON.stringify(value)} is not a string`];
    if (f & ts.TypeFlags.Number) return typeof value === 'number' ? [] : [`${at}: ${JSON.stringify(value)} is not a number`];
    if (f & (ts.TypeFlags.Boolean | ts.TypeFlags.BooleanLiteral))
      return typeof value === 'boolean' ? [] : [`${at}: ${JSON.stringify(value)} is not a boolean`];
    if (type.isUnion()) return this.unionFaults(value, type, at, remember);
    if (c.isArrayType(type)) {
      if (!Array.isArray(value)) return [`${at}: ${JSON.stringify(value)} is not an array`];
      const element = c.getTypeArguments(type as ts.TypeReference)[0];
      return value.flatMap((v, i) => this.faultsOf(v, element, `${at}[${i}]`, remember));
    }
    if (f & ts.TypeFlags.Object) return this.objectFaults(value, type, at, remember);
    return [`${at}: declared ${c.typeToString(type)}, which this check does not know`];
  }

  private unionFaults(value: unknown, type: ts.UnionType, at: string, remember: boolean): string[] {
    const c = this.checker;
    // `boolean` is the union of its two literals.
    if (type.flags & ts.TypeFlags.Boolean || type.types.every((t) => t.flags & ts.TypeFlags.BooleanLiteral))
      return typeof value === 'boolean' ? [] : [`${at}: ${JSON.stringify(value)} is not a boolean`];
    const members = type.types.filter((t) => !(t.flags & ts.TypeFlags.Undefined));
    const kindOf = (t: ts.Type) => {
      const kind = t.getProperty('kind');
      const kt = kind && c.getTypeOfSymbol(kind);
      return kt && kt.flags & ts.TypeFlags.StringLiteral ? (kt as ts.StringLiteralType).value : undefined;
    };
    const kinds = members.map(kindOf);
    if (kinds.every((k) => k !== undefined)) {
      // A union of payload kinds: the sample's "kind" picks its member.
      const name = c.typeToString(type);
      const record = this.kindsSeen.get(name) ?? { declared: kinds as string[], seen: new Set<string>() };
      this.kindsSeen.set(name, record);
      const kind = (value as { kind?: unknown } | null)?.kind;
      const i = kinds.indexOf(kind as string);
      if (i < 0) return [`${at}: kind ${JSON.stringify(kind)} is not one of ${name}'s kinds (${kinds.join(', ')})`];
      if (remember) record.seen.add(kinds[i]!);
      return this.faultsOf(value, members[i]!, at, remember);
    }
    // Otherwise (`T | null`, a union of literals) the member that fits best speaks for the value.
    const sameNullness = members.filter((t) => (value === null) === Boolean(t.flags & ts.TypeFlags.Null));
    const counted = (sameNullness.length > 0 ? sameNullness : members).map((t) => ({ t, n: this.faultsOf(value, t, at, false).length }));
    const best = counted.reduce((a, b) => (b.n < a.n ? b : a));
    return this.faultsOf(value, best.t, at, remember);
  }

  private objectFaults(value: unknown, type: ts.Type, at: string, remember: boolean): string[] {
    const c = this.checker;
    if (typeof value !== 'object' || value === null || Array.isArray(value))
      return [`${at}: ${JSON.stringify(value)} is not an object`];
    const entries = Object.entries(value);
    const properties = c.getPropertiesOfType(type);
    const index = c.getIndexInfosOfType(type).find((info) => info.keyType.flags & ts.TypeFlags.String);
    if (index) {
      // A map keyed by outside names; an open record beside declared fields would hide a field
      // that one side only has.
      if (properties.length > 0) return [`${at}: ${c.typeToString(type)} has fields and an index signature`];
      return entries.flatMap(([k, v]) => this.faultsOf(v, index.type, `${at}[${JSON.stringify(k)}]`, remember));
    }
    const faults: string[] = [];
    const name = c.typeToString(type);
    const record = this.fieldsSeen.get(name) ?? { declared: properties.map((p) => p.name), seen: new Set<string>() };
    this.fieldsSeen.set(name, record);
    const sent = new Map(entries);
    for (const p of properties) {
      if (!sent.has(p.name)) {
        if (!(p.flags & ts.SymbolFlags.Optional)) faults.push(`${at}: field "${p.name}" is declared but not sent`);
        continue;
      }
      if (remember) record.seen.add(p.name);
      faults.push(...this.faultsOf(sent.get(p.name), c.getTypeOfSymbol(p), `${at}.${p.name}`, remember));
      sent.delete(p.name);
    }
    for (const k of sent.keys()) faults.push(`${at}: field "${k}" is sent but not declared in ${name}`);
    return faults;
  }

  check(value: unknown, type: ts.Type, at: string): void {
    this.faults.push(...this.faultsOf(value, type, at, true));
  }

  /** Declared fields and kinds that no sample carried. */
  unseen(): string[] {
    const out: string[] = [];
    for (const [name, r] of this.fieldsSeen)
      for (const f of r.declared) if (!r.seen.has(f)) out.push(`field "${f}" of ${name} is declared but no sample has it`);
    for (const [name, r] of this.kindsSeen)
      for (const k of r.declared) if (!r.seen.has(k)) out.push(`kind "${k}" of ${name} is declared but no sample has it`);
    return out;
  }
}

const present = existsSync(join(samplesDir, 'index.json'));

describe.skipIf(!present && fromEnv === undefined)('wire types against the core', () => {
  it('every sample fits its type, and every declared field and kind is sent', () => {
    expect(present, `no samples in ${samplesDir}: run the C++ test WireSamples first`).toBe(true);
    const index = JSON.parse(readFileSync(join(samplesDir, 'index.json'), 'utf8')) as IndexEntry[];
    const { checker, replies, events, appError } = wireTypes();
    expect(appError, 'types.ts exports AppError').toBeDefined();
    const check = new ShapeCheck(checker);
    const answered = new Set<string>();
    for (const entry of index) {
      const value: unknown = JSON.parse(readFileSync(join(samplesDir, entry.file), 'utf8'));
      const type = entry.where === 'reply' ? replies.get(entry.name) : entry.where === 'event' ? events.get(entry.name) : appError;
      const at = `${entry.where} ${entry.name} (${entry.file})`;
      if (!type) {
        check.faults.push(`${at}: the page declares no type for it in api.ts`);
        continue;
      }
      answered.add(`${entry.where} ${entry.name}`);
      check.check(value, type, at);
    }
    for (const name of replies.keys()) if (!answered.has(`reply ${name}`)) check.faults.push(`reply ${name}: no sample`);
    for (const name of events.keys()) if (!answered.has(`event ${name}`)) check.faults.push(`event ${name}: no sample`);
    expect([...check.faults, ...check.unseen()]).toEqual([]);
  }, 60_000); // the compiler's first program takes seconds on a busy machine
});
