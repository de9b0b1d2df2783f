// Safe access to JSON maps keyed by outside names (wheel names, folder keys, file names):
// a name such as "__proto__" or "constructor" must be an ordinary key, never the prototype.

export function getOwn<V>(map: Record<string, V> | null | undefined, key: string): V | undefined {
  return map != null && Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;
}

export function setOwn<V>(map: Record<string, V>, key: string, value: V): void {
  // "__proto__" is the one key whose assignment does not make an own property (it is the only
  // setter on Object.prototype); every other key takes the much quicker assignment.
  if (key === '__proto__') Object.defineProperty(map, key, { value, writable: true, enumerable: true, configurable: true });
  else map[key] = value;
}

/** A shallow copy of `map` (absent: empty) with `key` set to `value`. */
export function withKey<V>(map: Record<string, V> | null | undefined, key: string, value: V): Record<string, V> {
  const copy: Record<string, V> = { ...(map ?? {}) };
  setOwn(copy, key, value);
  return copy;
}

/** A shallow copy of `base` (absent: empty) with every key of `patch` laid over it. */
export function overlay<V>(base: Record<string, V> | null | undefined, patch: Record<string, V> | null | undefined): Record<string, V> {
  return { ...(base ?? {}), ...(patch ?? {}) };
}
