import { renderToStaticMarkup } from 'react-dom/server';
import { afterAll, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n';
import type { PreparedDelivery } from '../publishing/delivery';
import type { PublicationJob, SocialDraft } from '../publishing/jobs';
import type { PostResults } from '../publishing/planData';
import { ResultsLineView, ResultsPanelView } from '../publishing/results';
import { ApprovalEntry, DraftEntry, JobEntry } from './PublicationsButton';

afterAll(() => setLanguage('sv'));
beforeEach(() => setLanguage('en'));

const NOW = Date.parse('2026-03-16T09:00:00Z');
const results = (fields: Partial<PostResults>): PostResults => ({ reach: null, likes: null, comments: null, saves: null, shares: null, plays: null, updatedAt: null, ...fields });
const noop = () => {};

describe('list entries', () => {
  it('marks an entry with its key, state and actions', () => {
    const job = {
      id: 'publish:1', createdAt: NOW, updatedAt: NOW, action: 'publish', workspace: 'ws', accountId: 'a', accountName: 'studio', title: 'Höst', format: 'post', itemCount: 1,
      scheduledAt: null, contentHash: 'h', prepared: {} as PreparedDelivery, status: 'failed', attempts: 3, nextAt: 0,
      error: { code: 'ksErr.server', message: 'Kestro had a problem.', action: 'retry', detail: 'HTTP 502' },
    } as PublicationJob;
    const html = renderToStaticMarkup(<JobEntry job={job} entryKey="job:publish:1" focused onAction={noop} now={NOW} jobs={[job]} openDocument={null} />);
    expect(html).toContain('data-pub-key="job:publish:1"');
    expect(html).toContain('class="pub-job status-failed focused"');
    expect(html).toContain('title="HTTP 502"');
    expect(html).toContain('>Try again<');
    expect(html).toContain('aria-label="Remove Höst from the list"');
  });

  it('lists a Kestro draft and one waiting for approval', () => {
    const draft: SocialDraft = { id: 'd1', client_handoff_id: 'h1', status: 'review', delivery_state: 'draft', format: 'carousel', urls: ['https://m/1.jpg', 'https://m/2.jpg'], targets: [], caption: 'Vår\nmer' };
    const entry = renderToStaticMarkup(<DraftEntry draft={draft} entryKey="quarn:d1" focused={false} onAction={noop} now={NOW} />);
    expect(entry).toContain('Waiting for approval.');
    expect(entry).toContain('Carousel · 2 images · in Kestro');
    expect(entry).toContain('>Open in Zovidi<');
    expect(entry).not.toContain('pub-remove');
    const approval = renderToStaticMarkup(<ApprovalEntry draft={{ ...draft, handed_over_at: '2026-03-16T08:00:00Z' }} onReview={noop} now={NOW} />);
    expect(approval).toContain('<img src="https://m/1.jpg"');
    expect(approval).toMatch(/Carousel · 2 images · sent today/);
    expect(approval).toContain('>Review<');
  });
});

describe('results views', () => {
  it('shows three numbers in a line, without saves and shares, and the badge when best', () => {
    const html = renderToStaticMarkup(<ResultsLineView entry={{ results: results({ reach: 12_345, likes: 87, comments: 9, saves: 3 }), loading: false, loadedAt: 1 }} format="post" best signedIn onRefresh={noop} />);
    expect(html).toContain('pr-best compact');
    expect(html.match(/<b>/g)).toHaveLength(3);
    expect(html).toContain('<b>12.3K</b> reach');
    expect(html).not.toContain('saves');
  });

  it.each([
    ['loading', { loading: true, loadedAt: 0 }, 'Loading results …'],
    ['an error', { loading: false, loadedAt: 1, error: 'No connection to Kestro.' }, 'No connection to Kestro.'],
    ['nothing', { loading: false, loadedAt: 1 }, 'No results yet'],
  ])('reads %s quietly', (_name, entry, text) => {
    expect(renderToStaticMarkup(<ResultsLineView entry={entry} format="post" best={false} signedIn onRefresh={noop} />)).toContain(text);
  });

  it('shows nothing signed out', () => {
    expect(renderToStaticMarkup(<ResultsLineView entry={undefined} format="post" best={false} signedIn={false} onRefresh={noop} />)).toBe('');
  });

  it('fills the panel with every metric of the format and says how old the numbers are', () => {
    const post = renderToStaticMarkup(<ResultsPanelView entry={{ results: results({ reach: 1200, likes: 87 }), loading: false, loadedAt: 1, error: 'No connection to Kestro.' }} format="post" best={false} signedIn onRefresh={noop} />);
    expect(post.match(/<div( class="none")?><span>/g)).toHaveLength(5);
    expect(post.match(/class="none"/g)).toHaveLength(3);
    expect(post).toContain('No connection to Kestro. The numbers are from last time.');
    const reel = renderToStaticMarkup(<ResultsPanelView entry={{ results: results({ plays: 5 }), loading: false, loadedAt: 1 }} format="reel" best signedIn onRefresh={noop} />);
    expect(reel.match(/<div( class="none")?><span>/g)).toHaveLength(6);
    expect(reel).toContain('>Best so far<');
    expect(reel).toContain('From Instagram.');
    const none = renderToStaticMarkup(<ResultsPanelView entry={{ loading: false, loadedAt: 1 }} format="post" best={false} signedIn onRefresh={noop} />);
    expect(none).toContain('Instagram has no results for the post yet.');
  });
});
