// The small results views: the best-so-far badge, the results line of a list
// entry and the results block of the plan's detail card.
import { useEffect } from 'react';
import { localeTag, translate } from '../i18n';
import { useStore } from '../store';
import { bestSoFarOf, compactNumber, hasResults, metricLabel, metricsFor, resultsFor, useResultsCache, type ResultsEntry } from './planData';

const STAR = 'M12 3.5l2.6 5.3 5.9.9-4.2 4.1 1 5.8-5.3-2.8-5.3 2.8 1-5.8-4.2-4.1 5.9-.9z';
const REFRESH = 'M20 11a8 8 0 0 0-14.3-4.9L4 8M4 4v4h4M4 13a8 8 0 0 0 14.3 4.9L20 16M20 20v-4h-4';

function Glyph({ path, size = 12 }: { path: string; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.8} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={path} />
    </svg>
  );
}

export function BestBadge({ compact = false }: { compact?: boolean }) {
  return (
    <span className={`pr-best${compact ? ' compact' : ''}`} title={translate('finish.results.bestTitle')}>
      <svg width={11} height={11} viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
        <path d={STAR} />
      </svg>
      {!compact && <span>{translate('finish.results.best')}</span>}
    </span>
  );
}

/** Who owns the results shown: the workspace and the signed-in person. */
function useOwner() {
  const workspace = useStore((s) => s.ksWorkspaceId);
  const viewer = useStore((s) => s.account?.email ?? '');
  const signedIn = useStore((s) => !!s.account?.signedIn);
  return { workspace, viewer, signedIn };
}

// Each reader follows its own post only: a list has many, and the cache changes with every answer.
export function useIsBestSoFar(postId: string | null | undefined): boolean {
  const { workspace, viewer } = useOwner();
  return useResultsCache((s) => !!postId && bestSoFarOf(s, workspace, viewer).has(postId));
}

function useEntry(postId: string): { entry: ResultsEntry | undefined; best: boolean; signedIn: boolean; load: (force: boolean) => void } {
  const { workspace, viewer, signedIn } = useOwner();
  const entry = useResultsCache((s) => resultsFor(s, workspace, viewer)[postId]);
  const best = useIsBestSoFar(postId);
  const load = (force: boolean) => {
    if (signedIn && workspace) void useResultsCache.getState().load(workspace, viewer, postId, force);
  };
  return { entry, best, signedIn, load };
}

export interface ResultsViewProps {
  entry: ResultsEntry | undefined;
  format: string;
  best: boolean;
  signedIn: boolean;
  onRefresh: () => void;
}

export function ResultsLineView({ entry, format, best, signedIn, onRefresh }: ResultsViewProps) {
  if (!signedIn) return null;
  const results = entry?.results;
  const loading = !!entry?.loading;
  let body: React.ReactNode;
  if (hasResults(results)) {
    const shown = metricsFor(format)
      .filter((m) => m !== 'shares' && m !== 'saves' && results[m] !== null)
      .slice(0, 3);
    body = (
      <span className="pr-line-numbers">
        {shown.map((m) => (
          <span key={m}>
            <b>{compactNumber(results[m])}</b> {metricLabel(m).toLocaleLowerCase(localeTag())}
          </span>
        ))}
      </span>
    );
  } else {
    const quiet = loading || !entry ? translate('finish.results.loading') : (entry.error ?? translate('finish.results.none'));
    body = <span className="pr-line-quiet">{quiet}</span>;
  }
  return (
    <div className="pr-line">
      {best && <BestBadge compact />}
      {body}
      <button type="button" className={`pr-refresh${loading ? ' spinning' : ''}`} aria-label={translate('finish.results.refreshLabel')} title={translate('finish.results.refreshLabel')} onClick={onRefresh} disabled={loading}>
        <Glyph path={REFRESH} />
      </button>
    </div>
  );
}

/** The results of one published post in a list entry; asks for them when shown. */
export function ResultsLine({ postId, format }: { postId: string; format: string }) {
  const { entry, best, signedIn, load } = useEntry(postId);
  useEffect(() => {
    load(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [postId, signedIn]);
  return <ResultsLineView entry={entry} format={format} best={best} signedIn={signedIn} onRefresh={() => load(true)} />;
}

function updatedText(at: string): string | undefined {
  const time = Date.parse(at);
  if (Number.isNaN(time)) return undefined;
  return new Intl.DateTimeFormat(localeTag(), { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' }).format(time);
}

export function ResultsPanelView({ entry, format, best, signedIn, onRefresh }: ResultsViewProps) {
  const results = entry?.results;
  const loading = !!entry?.loading;
  const metrics = metricsFor(format);
  let foot: string | undefined;
  if (hasResults(results)) {
    const updated = results.updatedAt ? updatedText(results.updatedAt) : undefined;
    foot = entry?.error
      ? translate('finish.results.stale', { error: entry.error })
      : updated
        ? translate('finish.results.fromInstagramAt', { time: updated })
        : translate('finish.results.fromInstagram');
  }
  return (
    <section className="pr-grid-wrap" aria-label={translate('finish.results.heading')}>
      <header>
        <h3>{translate('finish.results.heading')}</h3>
        {best && <BestBadge />}
        <button type="button" className="pr-text-btn" onClick={onRefresh} disabled={loading || !signedIn}>
          {translate(loading ? 'finish.results.loadingShort' : 'finish.results.refresh')}
        </button>
      </header>
      {hasResults(results) ? (
        <>
          <div className="pr-grid">
            {metrics.map((m) => (
              <div key={m} className={results[m] === null ? 'none' : undefined}>
                <span>{metricLabel(m)}</span>
                <b>{compactNumber(results[m])}</b>
              </div>
            ))}
          </div>
          <p className="pr-foot">{foot}</p>
        </>
      ) : (
        <p className="pr-quiet">
          {entry?.error ?? (loading || !entry ? translate('finish.results.loading') : translate('finish.results.noneYet'))}
        </p>
      )}
    </section>
  );
}

/** The results block of the plan's detail card. */
export function ResultsPanel({ postId, format }: { postId: string; format: string }) {
  const { entry, best, signedIn, load } = useEntry(postId);
  useEffect(() => {
    load(false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [postId, signedIn]);
  return <ResultsPanelView entry={entry} format={format} best={best} signedIn={signedIn} onRefresh={() => load(true)} />;
}
