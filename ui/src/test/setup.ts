// Common set-up of the unit tests: DOM matchers are plain, and each test starts with fresh stores.
import { afterEach, beforeEach } from 'vitest';
import { resetStores } from '../state/stores';

beforeEach(() => resetStores());
afterEach(() => {
  delete (window as { __QUORVEL__?: unknown }).__QUORVEL__;
});
