import { afterAll, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import {
  accountHandle,
  accountReadiness,
  formatLabel,
  nextBestTimes,
  slotLabel,
  sortAccounts,
  usableZone,
  zonedParts,
  zonedTime,
  type SocialAccount,
} from './plan';

afterAll(() => setLanguage('sv'));

const ready: SocialAccount = { id: 'a', is_active: true, publish_engine: 'meta-direct', ig_user_id: '17841', ig_username: 'studio' };
const NOW = Date.parse('2026-03-16T12:00:00Z');

describe('account readiness', () => {
  it.each([
    ['ready with no expiry', ready, null],
    ['ready with an expiry tomorrow', { ...ready, ig_token_expires_at: '2026-03-17T12:00:00Z' }, null],
    ['expired yesterday', { ...ready, ig_token_expires_at: '2026-03-15T12:00:00Z' }, 'The Instagram sign-in has expired'],
    ['an unreadable expiry counts as none', { ...ready, ig_token_expires_at: 'soon' }, null],
    ['paused wins over everything', { ...ready, is_active: false, ig_user_id: null }, 'Paused in Kestro'],
    ['another engine', { ...ready, publish_engine: 'zapier' }, 'Needs to be connected again in Kestro'],
    ['no engine named is fine', { ...ready, publish_engine: undefined }, null],
    ['no Instagram user', { ...ready, ig_user_id: null }, 'Needs to be connected again in Kestro'],
  ])('%s', (_name, account, reason) => {
    setLanguage('en');
    const answer = accountReadiness(account as SocialAccount, NOW);
    expect(answer).toEqual(reason === null ? { ok: true } : { ok: false, reason });
  });

  it('names an account by the first non-empty field, else "Instagram"', () => {
    expect(accountHandle({ ig_username: ' ', instagram_username: '', username: 'u', name: 'n' })).toBe('u');
    expect(accountHandle({ display_name: 'Ateljé', slug: 's' })).toBe('Ateljé');
    expect(accountHandle({ slug: 'slug-only' })).toBe('slug-only');
    expect(accountHandle({ username: 42 })).toBe('Instagram');
  });

  it('offers usable accounts first, then by name in the UI collation', () => {
    setLanguage('sv');
    const accounts = [
      { ...ready, id: 1, ig_username: 'örn' },
      { ...ready, id: 2, ig_username: 'zeta', is_active: false },
      { ...ready, id: 3, ig_username: 'ål' },
      { ...ready, id: 4, ig_username: 'anna' },
      { ...ready, id: 5, ig_username: 'bertil', ig_user_id: null },
    ];
    // Swedish collation puts å before ö, both after z.
    expect(sortAccounts(accounts, NOW).map((a) => a.id)).toEqual([4, 3, 1, 5, 2]);
  });
});

describe('zoned time', () => {
  it.each([
    // Clocks go forward on 29 March 2026 at 02:00: 02:00 does not exist, it is 03:00 summer time.
    ['spring forward', [2026, 3, 29, 2], '2026-03-29T01:00:00.000Z'],
    // Clocks go back on 25 October 2026 at 03:00: 02:00 happens twice, the second (standard time) is taken.
    ['fall back', [2026, 10, 25, 2], '2026-10-25T01:00:00.000Z'],
    ['winter', [2026, 1, 5, 18], '2026-01-05T17:00:00.000Z'],
    ['summer', [2026, 7, 5, 18], '2026-07-05T16:00:00.000Z'],
    ['midnight', [2026, 7, 5, 0], '2026-07-04T22:00:00.000Z'],
  ])('Stockholm %s', (_name, [y, m, d, h], iso) => {
    expect(new Date(zonedTime(y, m, d, h, 'Europe/Stockholm')).toISOString()).toBe(iso);
  });

  it('works in zones west of UTC and across their own change', () => {
    // New York goes forward on 8 March 2026.
    expect(new Date(zonedTime(2026, 3, 8, 12, 'America/New_York')).toISOString()).toBe('2026-03-08T16:00:00.000Z');
    expect(new Date(zonedTime(2026, 3, 7, 12, 'America/New_York')).toISOString()).toBe('2026-03-07T17:00:00.000Z');
  });

  it('reads parts with hour 0 at midnight and the weekday from Sunday', () => {
    expect(zonedParts(Date.parse('2026-03-15T23:00:00Z'), 'Europe/Stockholm')).toEqual({
      year: 2026,
      month: 3,
      day: 16,
      hour: 0,
      minute: 0,
      weekday: 1,
    });
  });

  it('falls back to Stockholm for an empty or unknown zone', () => {
    expect(usableZone('')).toBe('Europe/Stockholm');
    expect(usableZone('Mars/Olympus')).toBe('Europe/Stockholm');
    expect(usableZone('Asia/Tokyo')).toBe('Asia/Tokyo');
    expect(zonedParts(0, 'Mars/Olympus').hour).toBe(1);
  });
});

describe('best times', () => {
  it('labels slots in the UI language', () => {
    setLanguage('en');
    expect(slotLabel(1, 18)).toBe('Mon 6:00 PM');
    setLanguage('sv');
    expect(slotLabel(1, 18)).toBe('mån 18:00');
    expect(slotLabel(0, 8)).toBe('sön 08:00');
  });

  // Monday 16 March 2026 at 10:00 in Stockholm.
  const monday10 = zonedTime(2026, 3, 16, 10, 'Europe/Stockholm');
  const iso = (slots: { at: Date }[]) => slots.map((s) => s.at.toISOString());

  it('takes the first three distinct suggestions and sorts them by time', () => {
    const suggestions = [
      { dow: 5, hour: 18 },
      { dow: 1, hour: 9 },
      { dow: 5, hour: 18 },
      { dow: 2, hour: 12 },
      { dow: 3, hour: 8 },
    ];
    const slots = nextBestTimes(suggestions, 'Europe/Stockholm', monday10);
    expect(iso(slots)).toEqual(['2026-03-17T11:00:00.000Z', '2026-03-20T17:00:00.000Z', '2026-03-23T08:00:00.000Z']);
    expect(slots.map((s) => [s.dow, s.hour])).toEqual([
      [2, 12],
      [5, 18],
      [1, 9],
    ]);
  });

  it('moves a time today that is closer than the lead to next week', () => {
    // 10:03 is three minutes ahead; the panel asks for three, the tools for five.
    const suggestion = [{ dow: 1, hour: 10 }];
    const at957 = monday10 - 3 * 60_000;
    expect(iso(nextBestTimes(suggestion, 'Europe/Stockholm', at957, 180_000))).toEqual(['2026-03-16T09:00:00.000Z']);
    expect(iso(nextBestTimes(suggestion, 'Europe/Stockholm', at957))).toEqual(['2026-03-23T09:00:00.000Z']);
  });

  it('skips suggestions that are not whole numbers in range', () => {
    const bad = [{ dow: 7, hour: 1 }, { dow: 1.5, hour: 1 }, { dow: 1, hour: 24 }, { dow: '1', hour: 9 }, { dow: 1, hour: -1 }];
    expect(nextBestTimes(bad, 'Europe/Stockholm', monday10)).toEqual([]);
    expect(nextBestTimes(undefined, 'Europe/Stockholm', monday10)).toEqual([]);
  });

  it('lands on the suggested weekday across the spring change', () => {
    // Saturday 28 March 2026 at 12:00; Sunday 02:00 does not exist and becomes 03:00 summer time.
    const saturday = zonedTime(2026, 3, 28, 12, 'Europe/Stockholm');
    const [slot] = nextBestTimes([{ dow: 0, hour: 2 }], 'Europe/Stockholm', saturday);
    expect(slot.at.toISOString()).toBe('2026-03-29T01:00:00.000Z');
    expect(zonedParts(slot.at, 'Europe/Stockholm').weekday).toBe(0);
  });

  it('uses the account zone, not the machine zone', () => {
    const [slot] = nextBestTimes([{ dow: 2, hour: 9 }], 'Asia/Tokyo', monday10);
    expect(slot.at.toISOString()).toBe('2026-03-17T00:00:00.000Z');
  });
});

describe('format labels', () => {
  it.each([
    ['carousel', 'Carousel'],
    ['post', 'Post'],
    ['story', 'Story'],
    ['reel', 'Reel'],
    ['video', 'Post'],
    ['constructor', 'Post'],
    [undefined, 'Post'],
  ])('%s reads %s', (format, text) => {
    setLanguage('en');
    expect(formatLabel(format)).toBe(text);
  });
});
