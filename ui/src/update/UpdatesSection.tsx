import { useEffect, useState } from 'react';
import { translate } from '../i18n';
import { insideShell } from '../platform';
import { appUpdateCheck, watchOverview, type OverviewSource } from './listen';
import { checkDisabled, checkedAtText, sectionStatusText, UPDATES_SECTION_ID, type UpdateOverview } from './rules';

// The overview while the settings sheet is open: read when it opens and after every
// update event; null outside the shell, before the first answer and after a failed read.
// The sheet shows the section and its navigation entry only while this is not null.
export function useUpdateOverview(source?: OverviewSource): UpdateOverview | null {
  const [overview, setOverview] = useState<UpdateOverview | null>(null);
  useEffect(() => {
    if (!source && !insideShell()) return;
    return watchOverview(setOverview, source);
  }, [source]);
  return overview;
}

export interface UpdatesSectionProps {
  overview: UpdateOverview;
  onCheck?: () => Promise<unknown>;
}

// The Updates section of the settings sheet, right before the About section.
export function UpdatesSection({ overview, onCheck = appUpdateCheck }: UpdatesSectionProps) {
  const status = sectionStatusText(overview.last);
  return (
    <section className="settings-section" id={UPDATES_SECTION_ID} aria-labelledby="settings-uppdateringar-title">
      <h2 id="settings-uppdateringar-title">{translate('system.updates.title')}</h2>
      <p className="settings-hint">
        {translate('system.updates.version', { version: overview.version })}
        <br />
        {checkedAtText(overview.checkedAt)}
        {status ? (
          <>
            <br />
            <span role="status">{status}</span>
          </>
        ) : null}
      </p>
      <div className="btn-row">
        <button
          type="button"
          className="btn sm"
          disabled={checkDisabled(overview.last)}
          // The states that follow change the section and the banner; the click itself changes nothing.
          onClick={() => void onCheck().catch(() => {})}
        >
          {translate('system.updates.check')}
        </button>
      </div>
    </section>
  );
}
