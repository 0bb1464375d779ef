// Turns sync to the workspace on or off for one local template; turning it on
// asks, for a pack template or one with its own fonts, which fonts may be uploaded.
import { useEffect, useState } from 'react';
import { translate } from '../i18n';
import { errText } from '../errors/errText';
import { templateRead } from '../ipc/commands';
import type { UserTemplateSummary } from '../ipc/types';
import { useStore } from '../store';
import { consentedKeys, fontKey, isPackTemplate, PREFS_CHANGED_EVENT, readPrefs, templateSyncs, updatePrefs, type TemplateFont } from './prefs';
import { fontLabel, syncTemplates, templateFonts, uploadableFontKeys, type ActiveWorkspace } from './sync';
import { useCurrentWorkspace } from './workspace';

interface Sheet {
  uploadable: TemplateFont[];
  staying: TemplateFont[];
  chosen: string[];
}

/** The prefs as stored, reread whenever any sync control changes them. */
export function usePrefs() {
  const [prefs, setPrefs] = useState(readPrefs);
  useEffect(() => {
    const reread = () => setPrefs(readPrefs());
    window.addEventListener(PREFS_CHANGED_EVENT, reread);
    return () => window.removeEventListener(PREFS_CHANGED_EVENT, reread);
  }, []);
  return prefs;
}

/** Splits the template's fonts into those this computer can upload and those that stay behind. */
export async function sheetFor(template: UserTemplateSummary): Promise<Sheet> {
  const [text, uploadableKeys] = await Promise.all([templateRead(template.id), uploadableFontKeys()]);
  const fonts = templateFonts(text);
  const uploadable = fonts.filter((f) => uploadableKeys.has(fontKey(f)));
  const staying = fonts.filter((f) => !uploadableKeys.has(fontKey(f)));
  return { uploadable, staying, chosen: consentedKeys(readPrefs(), template.id) };
}

/** Stores the choice, then runs a sync and tells how it went. */
export async function turnOn(template: UserTemplateSummary, workspace: ActiveWorkspace, chosen: string[], uploadable: TemplateFont[]) {
  const allowed = new Set(uploadable.map(fontKey));
  const pack = isPackTemplate(template);
  updatePrefs((p) => {
    p.perTemplate[template.id] = true;
    if (!pack) p.enabled = true;
    p.fontConsent[template.id] = [...new Set(chosen.filter((k) => allowed.has(k)))].sort();
  });
  const store = useStore.getState();
  store.showToast(translate('start.sync.syncing', { name: template.name }));
  const outcome = await syncTemplates(workspace).catch((e: unknown) => ({ pushed: [], held: [{ id: template.id, reason: String(e) }] }));
  const held = outcome.held.find((h) => h.id === template.id);
  if (held) useStore.getState().showToast(errText(held.reason));
}

export function TemplateSyncToggle({ template, compact = false }: { template: UserTemplateSummary; compact?: boolean }) {
  const workspace = useCurrentWorkspace();
  const prefs = usePrefs();
  const [preparing, setPreparing] = useState(false);
  const [sheet, setSheet] = useState<Sheet | null>(null);
  if (!workspace) return null;
  const on = templateSyncs(template, prefs);
  const pack = isPackTemplate(template);
  const blocked = pack && workspace.role !== 'owner';

  const click = async () => {
    if (on) {
      updatePrefs((p) => {
        p.perTemplate[template.id] = false;
      });
      useStore.getState().showToast(translate('start.sync.stopped', { name: template.name }));
      return;
    }
    setPreparing(true);
    try {
      const prepared = await sheetFor(template);
      if (!pack && prepared.uploadable.length === 0 && prepared.staying.length === 0) {
        await turnOn(template, workspace, [], []);
        return;
      }
      setSheet(prepared);
    } catch (e) {
      useStore.getState().showToast(errText(e instanceof Error ? e.message : e));
    } finally {
      setPreparing(false);
    }
  };

  const label = on ? translate('start.sync.on') : compact ? translate('start.sync.sync') : translate('start.sync.toMyDevices');
  return (
    <>
      <button
        type="button"
        className={`template-sync-toggle${on ? ' on' : ''}${compact ? ' compact' : ''}`}
        aria-pressed={on}
        disabled={preparing}
        title={on ? translate('start.sync.onHint') : undefined}
        onClick={(e) => {
          e.stopPropagation();
          void click();
        }}
      >
        {label}
      </button>
      {sheet && (
        <ConsentSheet
          template={template}
          workspace={workspace}
          sheet={sheet}
          blocked={blocked}
          onCancel={() => setSheet(null)}
          onSync={(chosen) => {
            const uploadable = sheet.uploadable;
            setSheet(null);
            void turnOn(template, workspace, chosen, uploadable);
          }}
        />
      )}
    </>
  );
}

function withBoldName(text: string, name: string) {
  const at = text.indexOf('{name}');
  if (at < 0) return text;
  return (
    <>
      {text.slice(0, at)}
      <strong>{name}</strong>
      {text.slice(at + '{name}'.length)}
    </>
  );
}

function ConsentSheet(props: {
  template: UserTemplateSummary;
  workspace: ActiveWorkspace;
  sheet: Sheet;
  blocked: boolean;
  onCancel: () => void;
  onSync: (chosen: string[]) => void;
}) {
  const { template, workspace, sheet, blocked } = props;
  const [chosen, setChosen] = useState<string[]>(sheet.chosen);
  const pack = isPackTemplate(template);
  // "{name}" stays for the bold name; the workspace is filled in.
  const body = translate(pack ? 'start.sync.privateBody' : 'start.sync.sharedBody', { workspace: workspace.name, name: '{name}' });
  const toggle = (key: string) => setChosen((c) => (c.includes(key) ? c.filter((k) => k !== key) : [...c, key]));
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && props.onCancel()} onClick={(e) => e.stopPropagation()}>
      <div className="modal-card template-sync-sheet" role="dialog" aria-modal="true" aria-labelledby="template-sync-title" data-dialog="template-sync">
        <h2 id="template-sync-title">{translate('start.sync.toMyDevices')}</h2>
        <p>{withBoldName(body, template.name)}</p>
        {blocked && (
          <p className="template-sync-warning" role="alert">
            {translate('start.sync.privateBlocked')}
          </p>
        )}
        {sheet.uploadable.length > 0 && (
          <fieldset className="template-sync-fonts">
            <legend>{translate('start.sync.fonts')}</legend>
            {sheet.uploadable.map((f) => {
              const key = fontKey(f);
              return (
                <label key={key}>
                  <input type="checkbox" checked={chosen.includes(key)} onChange={() => toggle(key)} />
                  {translate('start.sync.upload', { font: fontLabel(f) })}
                </label>
              );
            })}
            <p className="template-sync-consent">{translate('start.sync.fontConsent')}</p>
          </fieldset>
        )}
        {sheet.staying.length > 0 && (
          <p className="template-sync-staying">
            {translate('start.sync.staying', { families: [...new Set(sheet.staying.map((f) => f.family))].join(', ') })}
          </p>
        )}
        {sheet.uploadable.length > 0 && !sheet.uploadable.some((f) => chosen.includes(fontKey(f))) && (
          <p className="template-sync-no-upload">{translate('start.sync.noUpload')}</p>
        )}
        <div className="modal-actions">
          <button type="button" className="btn" onClick={props.onCancel}>
            {translate('common.cancel')}
          </button>
          <button type="button" className="btn primary" disabled={blocked} onClick={() => props.onSync(chosen)}>
            {translate('start.sync.sync')}
          </button>
        </div>
      </div>
    </div>
  );
}

/** While saved templates sync by default: the note and the way to stop it. */
export function TemplateSyncSummary() {
  const workspace = useCurrentWorkspace();
  const prefs = usePrefs();
  if (!workspace || !prefs.enabled) return null;
  return (
    <div className="template-sync-summary">
      <span>{translate('start.sync.summary', { workspace: workspace.name })}</span>
      <button
        type="button"
        onClick={() =>
          updatePrefs((p) => {
            p.enabled = false;
            p.perTemplate = Object.fromEntries(Object.entries(p.perTemplate).filter(([id]) => id.startsWith('pack:')));
          })
        }
      >
        {translate('start.sync.turnOff')}
      </button>
    </div>
  );
}
