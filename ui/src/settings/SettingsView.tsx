import { useEffect, useRef, useState, type ReactNode } from 'react';
import { translate } from '../i18n';
import { app } from '../ipc';
import { PUBLISHER } from '../maker';
import { useStore } from '../store';
import { AccountSection } from '../account';
import { ErrorReportsSection } from '../diagnostics';
import { UpdatesSection, useUpdateOverview } from '../update';
import { McpSection } from '../mcp';
import { AiEngineCard } from '../ai';
import { BrandProfileEditor } from './BrandProfileEditor';
import { ExportFormats } from './ExportFormats';

export type SectionId = 'profiler' | 'export' | 'felrapporter' | 'konto' | 'ai' | 'uppdateringar' | 'om';

export const SECTIONS: readonly { id: SectionId; label: string | null }[] = [
  { id: 'profiler', label: 'account.settings.nav.profiles' },
  { id: 'export', label: 'account.settings.nav.export' },
  { id: 'felrapporter', label: 'account.settings.nav.errors' },
  { id: 'konto', label: 'common.account' },
  { id: 'ai', label: null },
  { id: 'uppdateringar', label: 'system.updates.title' },
  { id: 'om', label: 'account.settings.nav.about' },
];

export const SECTION_GAP_PX = 12;

// Where the scrolling page goes so that a section's top lies just below the page's top.
export function sectionScrollTop(sectionTop: number, pageTop: number, scrollTop: number): number {
  return Math.max(0, sectionTop - pageTop + scrollTop - SECTION_GAP_PX);
}

function scrollPageOf(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return null;
}

function Section({ id, children }: { id: SectionId; children: ReactNode }) {
  return (
    <section className="settings-section" id={`settings-${id}`}>
      {children}
    </section>
  );
}

export function SettingsView({ close }: { close: () => void }) {
  const hasEditor = useStore((s) => s.editor !== null);
  const [version, setVersion] = useState<string | null>(null);
  const overview = useUpdateOverview();
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let alive = true;
    app.getVersion().then((v) => alive && setVersion(v), () => {});
    void useStore.getState().refreshKsConnection();
    return () => {
      alive = false;
    };
  }, []);

  const shown = SECTIONS.filter((s) => s.id !== 'uppdateringar' || overview !== null);

  function goTo(id: SectionId) {
    const section = document.getElementById(`settings-${id}`);
    const page = root.current && scrollPageOf(root.current);
    if (!section || !page) return;
    const top = sectionScrollTop(section.getBoundingClientRect().top, page.getBoundingClientRect().top, page.scrollTop);
    page.scrollTo({ top, behavior: 'smooth' });
  }

  return (
    <div className="settings" ref={root}>
      <div className="settings-top">
        <h1>{translate('common.settings')}</h1>
        <nav className="settings-nav" aria-label={translate('account.settings.sections')}>
          {shown.map((s) => (
            <button type="button" key={s.id} onClick={() => goTo(s.id)}>
              {s.label ? translate(s.label) : 'AI'}
            </button>
          ))}
        </nav>
        <button type="button" className="btn sm settings-close" onClick={close}>
          {translate(hasEditor ? 'account.settings.back' : 'common.close')}
        </button>
      </div>

      <Section id="profiler">
        <h2>{translate('account.settings.brandProfiles')}</h2>
        <BrandProfileEditor />
      </Section>
      <Section id="export">
        <h2>{translate('account.settings.exportFormats')}</h2>
        <ExportFormats />
      </Section>
      <Section id="felrapporter">
        <h2>{translate('account.diag.title')}</h2>
        <ErrorReportsSection heading={false} />
      </Section>
      {/* The account section is a settings section of its own, heading and id included. */}
      <AccountSection />
      <McpSection engineCard={<AiEngineCard />} />
      {overview && <UpdatesSection overview={overview} />}
      <Section id="om">
        <h2>{translate('account.settings.nav.about')}</h2>
        <p className="settings-about">
          {version ? `Pixmora ${version}` : 'Pixmora'}
          <br />
          {PUBLISHER}
        </p>
      </Section>
    </div>
  );
}
