// suggest_media over a media bank of 1,500 entries (goal: under 20 ms a call),
// through the real registry, validator and runner, beside the media library's
// own ranking alone (the floor). Previews are the context's and left out here.
// Run: cd ui && npx vitest bench --run --config vitest.bench.config.ts mcp-media
import { bench, describe } from 'vitest';
import { newMediaEntry, suggestMedia, type MediaLibraryEntry } from '../ui/src/library/mediaLibrary';
import { callTool, kitContext } from '../ui/src/mcpTools/tools/testKit';

const WORDS = ['sommar', 'strand', 'midsommar', 'fest', 'familj', 'kväll', 'skog', 'stad', 'kaffe', 'höst', 'vinter', 'snö', 'hav', 'båt', 'bröllop'];
const NOW = Date.now();
const library: MediaLibraryEntry[] = Array.from({ length: 1500 }, (_, i) => ({
  ...newMediaEntry(`/home/me/.local/share/se.quarn.pixmora/media/IMG_${i}_${WORDS[i % WORDS.length]}.jpg`, null, null, NOW),
  tags: [WORDS[(i * 7) % WORDS.length], WORDS[(i * 3) % WORDS.length], i % 50 === 0 ? 'favorit' : 'övrigt'],
  addedAt: NOW - i * 3_600_000,
  kind: i % 4 === 3 ? 'video' : 'image',
}));
const TEXT = 'Sommarfest på stranden med hela familjen, kaffe och båtar i kvällssolen';
const context = kitContext(null, { library, extra: { now: () => NOW } });

describe('suggest_media over 1,500 entries', () => {
  bench('the tool (registry, validator, runner, answer)', async () => {
    await callTool('suggest_media', { text: TEXT, thumbnails: false }, context);
  });
  bench('suggestMedia alone', () => {
    suggestMedia(library, TEXT, 6, NOW);
  });
});
