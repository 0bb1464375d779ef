// A template sync run over 50 saved templates that sync: with none changed it
// must send nothing and take under 50 ms; with five changed, exactly five pushes.
// Run: cd ui && npx vitest bench --run --config vitest.bench.config.ts template-sync
import { bench, describe } from 'vitest';
import { installFakeBridge } from '../ui/src/ipc/fakeBridge';
import type { UserTemplateSummary } from '../ui/src/ipc/types';
import { memoryStorage } from '../ui/src/store/storage';
import { updatePrefs } from '../ui/src/templateSync/prefs';
import { pushTemplates } from '../ui/src/templateSync/sync';

const storage = memoryStorage();
Object.assign(globalThis, { localStorage: storage, window: new EventTarget() });

const WORKSPACE = { id: 'ws-1', name: 'Studio', role: 'owner' };
const canvas = JSON.stringify({ objects: Array.from({ length: 12 }, (_, i) => ({ type: 'textbox', text: `Rad ${i}`, fontFamily: i % 2 ? 'Brand Sans' : 'Arial' })) });
const doc = (i: number) => JSON.stringify({ v: 2, id: `d${i}`, title: `Mall ${i}`, kind: 'social', pages: Array.from({ length: 6 }, (_, p) => ({ id: `p${p}`, doc: { w: 1080, h: 1350 }, canvas })), activePageId: 'p0' });
let templates: UserTemplateSummary[] = Array.from({ length: 50 }, (_, i) => ({
  id: `template-${i}`,
  name: `Mall ${i}`,
  width: 1080,
  height: 1350,
  pageCount: 6,
  imageSlots: 0,
  thumbnail: null,
  updatedAt: 1000,
  packName: null,
}));
let revision = 0;
const bridge = installFakeBridge({
  template_list: () => templates,
  template_read: ({ id }) => doc(Number(String(id).split('-')[1])),
  private_template_fonts: () => [],
  ks_template_push: ({ localId }) => ({ remoteId: `tpl-${localId}`, project: { revision: ++revision } }),
});
updatePrefs((p) => {
  p.enabled = true;
});
await pushTemplates(WORKSPACE); // every template synced once

const pushes = () => bridge.called('ks_template_push').length;

// What one run sends: counted once, outside the timing.
{
  const before = pushes();
  await pushTemplates(WORKSPACE);
  const unchanged = pushes() - before;
  templates = templates.map((t, i) => (i % 10 === 0 ? { ...t, updatedAt: 999_999 } : t));
  await pushTemplates(WORKSPACE);
  const changed = pushes() - before - unchanged;
  process.stdout.write(`template sync over 50: none changed → ${unchanged} pushes; five changed → ${changed} pushes\n`);
}

describe('a sync run over 50 saved templates', () => {
  bench('none changed', async () => {
    await pushTemplates(WORKSPACE);
  });
  let stamp = 1_000_000;
  bench('five changed', async () => {
    stamp++;
    templates = templates.map((t, i) => (i % 10 === 0 ? { ...t, updatedAt: stamp } : t));
    await pushTemplates(WORKSPACE);
  });
});
