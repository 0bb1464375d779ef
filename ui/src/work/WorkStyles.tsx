// The look panel of the work view: the templates to choose from and the
// switches that change every page.
import { offeredCarouselTemplates, type CarouselTemplate } from '../carousel/templates';
import type { CarouselWork } from '../carousel/work';
import type { BrandProfile } from '../editor/brand';
import { translate } from '../i18n';
import { useStore, type WorkFields } from '../store';
import { SIGNATURE_MAX } from './actions';

function Swatch({ colors }: { colors: readonly string[] }) {
  const [paper, ink, accent] = colors;
  return (
    <span className="work-style-swatch" style={{ background: paper }} aria-hidden="true">
      <span className="work-style-band" style={{ background: accent }} />
      <span className="work-style-line" style={{ background: ink }} />
    </span>
  );
}

function Toggle({ on, label, title, onClick }: { on: boolean; label: string; title?: string; onClick(): void }) {
  return (
    <button type="button" role="switch" aria-checked={on} className={`work-toggle${on ? ' on' : ''}`} title={title} onClick={onClick}>
      <span className="work-toggle-switch" aria-hidden="true" />
      {label}
    </button>
  );
}

export interface WorkStylesProps {
  work: CarouselWork;
  templates: readonly CarouselTemplate[];
  template: CarouselTemplate | null;
  profile: BrandProfile | null;
  hasLogo: boolean;
}

export function WorkStyles({ work, templates, template, profile, hasLogo }: WorkStylesProps) {
  const patch = (fields: WorkFields) => useStore.getState().patchWork(fields);
  const offered = offeredCarouselTemplates(templates, work.templateId);
  const profileNote =
    work.useProfile && profile ? translate(hasLogo ? 'work.view.profileTitleLogo' : 'work.view.profileTitle', { name: profile.name }) : template?.note ?? '';
  return (
    <div className="work-styles">
      <div className="work-style-row" role="radiogroup">
        {offered.map((t) => (
          <button
            key={t.id}
            type="button"
            role="radio"
            aria-checked={template?.id === t.id}
            className={`work-style${template?.id === t.id ? ' on' : ''}`}
            title={t.note}
            data-template={t.id}
            onClick={() => patch({ templateId: t.id, styleId: t.styleId })}
            // The engine leaves a chip that shows in part where it is when it takes focus, its ring cut by the row.
            onFocus={(e) => e.currentTarget.scrollIntoView({ block: 'nearest', inline: 'nearest' })}
          >
            <Swatch colors={t.colors} />
            <span>{t.name}</span>
          </button>
        ))}
      </div>
      <div className="work-style-controls">
        <Toggle on={work.coverPage} label={translate('work.toggle.cover')} title={translate('work.view.coverTitle')} onClick={() => patch({ coverPage: !work.coverPage })} />
        <Toggle on={work.closingPage} label={translate('work.toggle.closing')} title={translate('work.view.closingTitle')} onClick={() => patch({ closingPage: !work.closingPage })} />
        <Toggle on={work.pageNumbers} label={translate('work.toggle.pageNumbers')} title={translate('work.view.pageNumbersTitle')} onClick={() => patch({ pageNumbers: !work.pageNumbers })} />
        <Toggle on={work.swipeHint} label={translate('work.view.swipeHint')} title={translate('work.view.swipeHintTitle')} onClick={() => patch({ swipeHint: !work.swipeHint })} />
        <Toggle on={work.footOn} label={translate('work.signature')} onClick={() => patch({ footOn: !work.footOn })} />
        {work.footOn ? (
          <input
            className="work-signature"
            value={work.signature ?? profile?.name ?? ''}
            maxLength={SIGNATURE_MAX}
            placeholder={translate('work.signaturePlaceholder')}
            aria-label={translate('work.signature')}
            onChange={(e) => patch({ signature: e.target.value.slice(0, SIGNATURE_MAX) })}
          />
        ) : null}
        {profile ? <Toggle on={work.useProfile} label={translate('work.myProfile')} onClick={() => patch({ useProfile: !work.useProfile })} /> : null}
        <span className="work-style-spacer" />
        {profileNote ? <span className="work-style-note">{profileNote}</span> : null}
        <button type="button" className="work-edit-style" onClick={() => useStore.getState().setView('mallar')}>
          {translate('work.view.editTemplate')}
        </button>
      </div>
    </div>
  );
}
