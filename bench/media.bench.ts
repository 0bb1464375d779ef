// Ranking the media library for a text: the carousel and the AI tools ask
// once per page, so one call over a full library must stay under 5 ms.
// Run: cd ui && npx vitest bench --run --config vitest.bench.config.ts media
import { bench, describe } from 'vitest';
import { assignMediaToSlots, newMediaEntry, suggestMedia, type MediaLibraryEntry } from '../ui/src/library/mediaLibrary';

const WORDS = ['sommar', 'strand', 'midsommar', 'fest', 'familj', 'kväll', 'skog', 'stad', 'kaffe', 'höst', 'vinter', 'snö', 'hav', 'båt', 'bröllop'];
const NOW = Date.now();
const library: MediaLibraryEntry[] = Array.from({ length: 1500 }, (_, i) => ({
  ...newMediaEntry(`/home/me/.local/share/se.quarn.pixmora/media/IMG_${i}_${WORDS[i % WORDS.length]}.jpg`, null, null, NOW),
  tags: [WORDS[(i * 7) % WORDS.length], WORDS[(i * 3) % WORDS.length], i % 50 === 0 ? 'favorit' : 'övrigt'],
  addedAt: NOW - i * 3_600_000,
  kind: i % 4 === 3 ? 'video' : 'image',
}));
const TEXT = 'Sommarfest på stranden med hela familjen, kaffe och båtar i kvällssolen';

describe('media suggestions over 1,500 entries', () => {
  bench('suggestMedia', () => {
    suggestMedia(library, TEXT);
  });
  bench('assignMediaToSlots, 10 pages', () => {
    assignMediaToSlots(library, Array.from({ length: 10 }, (_, i) => `${TEXT} ${WORDS[i]}`), 'karusell');
  });
});
