// The "Create with AI" panel and the AI engine card of the settings. Loaded
// when the panel first opens or the settings show the card.
import { useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { accountActions } from '../account';
import { liveEditors } from '../appContext/liveEditors';
import { translate, translatePlural } from '../i18n';
import { clipboard, opener } from '../ipc';
import { hasCommandModifier, shortcutLabel } from '../platform';
import { useStore } from '../store';
import { ENGINE_PRODUCT, INSTALL_HELP, isLocalEngine, type EngineId, type LocalEngineId } from './engines';
import { engineStateLine, engineSwitchedOff, failureText, IDEA_MAX, PAGE_CHOICES, TONE_MAX, type Gate } from './logic';
import { useAiSheet, type PageChoice } from './store';

const SPARKLE = 'M12 3l1.8 5.2L19 10l-5.2 1.8L12 17l-1.8-5.2L5 10l5.2-1.8zM19 15l.8 2.2L22 18l-2.2.8L19 21l-.8-2.2L16 18l2.2-.8z';
const TERMINAL = 'M4 5h16v14H4zM7 10l3 2-3 2M12 15h5';
const FOCUS_DELAY_MS = 60;
const HASHTAGS_SHOWN = 8;

export function AiIcon({ engine = 'quarn' }: { engine?: EngineId }) {
  return (
    <svg width={18} height={18} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.7} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={engine === 'quarn' ? SPARKLE : TERMINAL} />
    </svg>
  );
}

const toast = (text: string) => useStore.getState().showToast(text);

async function copy(text: string) {
  try {
    await clipboard.writeText(text);
    toast(translate('account.ai.copied'));
  } catch {
    toast(translate('account.ai.copyFailed'));
  }
}

async function openLink(url: string) {
  try {
    await opener.openUrl(url);
  } catch {
    toast(translate('account.ai.linkFailed'));
  }
}

// ---------------------------------------------------------------- the picker and the help

function EnginePicker() {
  const engine = useAiSheet((s) => s.engine);
  const local = useAiSheet((s) => s.local);
  const available = useAiSheet((s) => s.available)();
  const gateOf = useAiSheet((s) => s.gate);
  useStore((s) => s.ksWorkspaceId + String(s.ksConnected) + String(s.account?.signedIn));
  void local;
  if (available.length < 2) {
    return (
      <div className="ai-engine-line">
        <AiIcon />
        <strong>{translate('account.ai.engine.quarn.name')}</strong>
        <small>{translate('account.ai.engine.quarn.detail')}</small>
      </div>
    );
  }
  return (
    <div className="ai-engines" role="radiogroup" aria-label={translate('account.ai.whoCreates')}>
      {available.map((id) => {
        const gate = gateOf(id);
        const classes = ['ai-engine', id === engine ? 'on' : '', isLocalEngine(id) && engineSwitchedOff(gate) ? 'off' : ''].filter(Boolean).join(' ');
        return (
          <button
            key={id}
            type="button"
            role="radio"
            aria-checked={id === engine}
            className={classes}
            data-engine={id}
            onClick={() => useAiSheet.getState().chooseEngine(id)}
          >
            <AiIcon engine={id} />
            <span className="ai-engine-text">
              <strong>{translate(`account.ai.engine.${id}.name`)}</strong>
              <small>{engineStateLine(id, gate)}</small>
            </span>
          </button>
        );
      })}
    </div>
  );
}

function CommandRow({ command }: { command: string }) {
  return (
    <div className="ai-help-row">
      <code>{command}</code>
      <button type="button" className="btn sm" onClick={() => void copy(command)}>
        {translate('common.copy')}
      </button>
    </div>
  );
}

function InstallHelp({ engine, gate }: { engine: LocalEngineId; gate: Gate }) {
  const checking = useAiSheet((s) => s.checking);
  const product = ENGINE_PRODUCT[engine];
  const help = INSTALL_HELP[engine];
  return (
    <div className="ai-help" data-help={gate}>
      <p>{translate(gate === 'notInstalled' ? 'account.ai.help.missing' : 'account.ai.help.signedOut', { product })}</p>
      <ol>
        {gate === 'notInstalled' && (
          <li>
            <strong>{translate('account.ai.help.install')}</strong>
            <CommandRow command={help.install} />
            <button type="button" className="ai-link" onClick={() => void openLink(help.page)}>
              {translate('account.ai.help.installProduct', { product })}
            </button>
          </li>
        )}
        <li>
          <strong>{translate('account.ai.help.signInTerminal')}</strong>
          <CommandRow command={help.signIn} />
        </li>
      </ol>
      <button type="button" className="btn sm" disabled={checking} onClick={() => void useAiSheet.getState().checkEngines()}>
        {translate(checking ? 'account.ai.help.checking' : 'account.ai.help.checkAgain')}
      </button>
    </div>
  );
}

/** What stands between the chosen engine and Create, shown above the idea. */
function GateHelp() {
  const engine = useAiSheet((s) => s.engine);
  useAiSheet((s) => s.local);
  const gate = useAiSheet((s) => s.gate)();
  const signingIn = useStore((s) => s.accountSigningIn);
  useStore((s) => s.ksWorkspaceId + String(s.ksConnected) + String(s.account?.signedIn));
  if (gate === null) return null;
  if (isLocalEngine(engine)) {
    if (gate === 'notInstalled' || gate === 'signedOut') return <InstallHelp engine={engine} gate={gate} />;
    if (gate === 'noHelper') return <div className="ai-callout warn">{translate('account.ai.noHelper')}</div>;
    return null;
  }
  if (gate === 'signIn') {
    return (
      <div className="ai-callout">
        <p>{translate('account.ai.signInCallout')}</p>
        <button type="button" className="btn sm primary" disabled={signingIn} onClick={() => void accountActions().signIn()}>
          {translate(signingIn ? 'account.ai.waitingSignIn' : 'common.signIn')}
        </button>
      </div>
    );
  }
  return <div className="ai-callout warn">{translate('account.ai.chooseWorkspace')}</div>;
}

// ---------------------------------------------------------------- the form

function createTitle(platform: string) {
  return translate('account.ai.createShortcut', { keys: shortcutLabel('Enter', {}, platform) });
}

function Form() {
  const idea = useAiSheet((s) => s.idea);
  const pages = useAiSheet((s) => s.pages);
  const tone = useAiSheet((s) => s.tone);
  const engine = useAiSheet((s) => s.engine);
  const askMcp = useAiSheet((s) => s.askMcp);
  const platform = useStore((s) => s.platform);
  const field = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    const timer = setTimeout(() => field.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && hasCommandModifier(e, platform)) {
      e.preventDefault();
      void useAiSheet.getState().create();
    }
  };
  const sheet = useAiSheet.getState();
  const product = ENGINE_PRODUCT[engine];
  const choices: PageChoice[] = [null, ...PAGE_CHOICES];
  return (
    <div className="ai-form">
      <EnginePicker />
      <GateHelp />
      <label className="ai-field">
        <span>{translate('account.ai.idea')}</span>
        <textarea
          ref={field}
          rows={7}
          maxLength={IDEA_MAX}
          value={idea}
          placeholder={translate('account.ai.ideaPlaceholder')}
          onChange={(e) => sheet.setIdea(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <small>{translate('account.ai.ideaHint')}</small>
      </label>
      <div className="ai-options">
        <span id="ai-pages-label">{translate('account.ai.pages')}</span>
        <div className="ai-segments" role="radiogroup" aria-labelledby="ai-pages-label">
          {choices.map((n) => (
            <button key={String(n)} type="button" role="radio" aria-checked={pages === n} className={pages === n ? 'on' : ''} onClick={() => sheet.setPages(n)}>
              {n === null ? translate('account.ai.auto') : n}
            </button>
          ))}
        </div>
        <label htmlFor="ai-tone">{translate('account.ai.tone')}</label>
        <input
          id="ai-tone"
          type="text"
          maxLength={TONE_MAX}
          value={tone}
          placeholder={translate('account.ai.tonePlaceholder')}
          onChange={(e) => sheet.setTone(e.target.value)}
        />
      </div>
      {askMcp && isLocalEngine(engine) && (
        <div className="ai-callout ask" role="alertdialog" aria-label={translate('account.ai.askTitle', { product })}>
          <p>{translate('account.ai.askTitle', { product })}</p>
          <p>{translate('account.ai.askBody', { product })}</p>
          <div className="btn-row">
            <button type="button" className="btn sm" onClick={() => sheet.dismissQuestion()}>
              {translate('common.notNow')}
            </button>
            <button type="button" className="btn sm primary" onClick={() => void sheet.turnOnAndCreate()}>
              {translate('account.ai.turnOnAndCreate')}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

// ---------------------------------------------------------------- the run

function RunView() {
  const run = useAiSheet((s) => s.run)!;
  const result = useAiSheet((s) => s.result);
  const runEngine = useAiSheet((s) => s.runEngine) ?? 'quarn';
  const idea = useAiSheet((s) => s.idea);
  const local = isLocalEngine(runEngine);
  let body: ReactNode;
  if (run.phase === 'done' && result) {
    body = (
      <div className="ai-done">
        <div>{translate('common.done')}</div>
        <div className="ai-done-title">
          {result.title}
          <small>{` · ${translatePlural(result.pageCount, 'account.ai.pageCount.one', 'account.ai.pageCount.many')}`}</small>
        </div>
        {result.caption !== '' && <p className="ai-done-caption">{result.caption}</p>}
        {result.hashtags.length > 0 && (
          <div className="ai-done-tags">
            {result.hashtags.slice(0, HASHTAGS_SHOWN).map((tag) => (
              <span key={tag}>#{tag}</span>
            ))}
          </div>
        )}
        {result.note !== '' && <p className="ai-note">{result.note}</p>}
        {local && run.summary !== '' && <p className="ai-run-summary">{run.summary}</p>}
      </div>
    );
  } else {
    body = (
      <ol className="ai-steps" aria-live="polite">
        {run.steps.map((step, i) => (
          <li key={i} className={step.state}>
            {step.label}
          </li>
        ))}
      </ol>
    );
  }
  return (
    <div className={`ai-run phase-${run.phase}`}>
      <div className="ai-run-engine">
        <AiIcon engine={runEngine} />
        <strong>{translate(`account.ai.engine.${runEngine}.name`)}</strong>
      </div>
      <blockquote className="ai-run-idea">{idea}</blockquote>
      {body}
      {run.phase === 'running' && (
        <>
          {run.lastText !== '' && <p className="ai-run-words">{run.lastText}</p>}
          <p className="ai-note">{translate('account.ai.runningNote')}</p>
        </>
      )}
      {(run.phase === 'failed' || run.phase === 'timedOut') && (
        <div className="ai-callout warn" role="alert">
          {failureText(run.error)}
        </div>
      )}
      {run.phase === 'cancelled' && <p className="ai-note">{translate('account.ai.cancelled')}</p>}
    </div>
  );
}

function showCarousel() {
  useAiSheet.getState().close();
  if (liveEditors.get()) useStore.getState().setView('editor');
}

function Footer() {
  const run = useAiSheet((s) => s.run);
  const engine = useAiSheet((s) => s.engine);
  const idea = useAiSheet((s) => s.idea);
  const askMcp = useAiSheet((s) => s.askMcp);
  useAiSheet((s) => s.local);
  const gate = useAiSheet((s) => s.gate)();
  const platform = useStore((s) => s.platform);
  useStore((s) => s.ksWorkspaceId + String(s.ksConnected) + String(s.account?.signedIn));
  const sheet = useAiSheet.getState();
  let content: ReactNode;
  if (run?.phase === 'running') {
    content = (
      <button type="button" className="btn" onClick={() => void sheet.cancel()}>
        {translate('common.cancel')}
      </button>
    );
  } else if (run?.phase === 'done') {
    content = (
      <>
        <button type="button" className="btn" onClick={() => sheet.newIdea()}>
          {translate('account.ai.newIdea')}
        </button>
        <button type="button" className="btn primary" onClick={showCarousel}>
          {translate('account.ai.showCarousel')}
        </button>
      </>
    );
  } else if (run) {
    content = (
      <>
        <button type="button" className="btn" onClick={() => sheet.changeIdea()}>
          {translate('account.ai.changeIdea')}
        </button>
        <button type="button" className="btn primary" onClick={() => void sheet.retry()}>
          {translate('common.retry')}
        </button>
      </>
    );
  } else {
    content = (
      <>
        <span className="ai-note">{translate(isLocalEngine(engine) ? 'account.ai.ownAccount' : 'account.ai.credits')}</span>
        <button
          type="button"
          className="btn primary"
          title={createTitle(platform)}
          disabled={idea.trim() === '' || askMcp || gate !== null}
          onClick={() => void sheet.create()}
        >
          {translate('account.ai.create')}
        </button>
      </>
    );
  }
  return <div className="ai-panel-foot">{content}</div>;
}

// ---------------------------------------------------------------- the panel

export function AiSheet() {
  const run = useAiSheet((s) => s.run);
  const panel = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === 'Escape') useAiSheet.getState().close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <div
      className="ai-layer"
      onMouseDown={(e) => {
        if (!panel.current?.contains(e.target as Node)) useAiSheet.getState().close();
      }}
    >
      <div className="ai-panel" ref={panel} role="dialog" aria-modal="false" aria-labelledby="ai-panel-title">
        <div className="ai-panel-head">
          <h2 id="ai-panel-title">{translate('account.ai.createWithAi')}</h2>
          <button type="button" className="ai-close" aria-label={translate('common.close')} onClick={() => useAiSheet.getState().close()}>
            ×
          </button>
        </div>
        <div className="ai-panel-body">{run ? <RunView /> : <Form />}</div>
        <Footer />
      </div>
    </div>
  );
}

// ---------------------------------------------------------------- the settings card

export function AiEngineCard() {
  const kestroMcp = useAiSheet((s) => s.kestroMcp);
  const engine = useAiSheet((s) => s.engine);
  useAiSheet((s) => s.local);
  const available = useAiSheet((s) => s.available)();
  const gate = useAiSheet((s) => s.gate)();

  useEffect(() => {
    void useAiSheet.getState().checkEngines();
  }, []);

  return (
    <div className="mcp-card ai-settings">
      <div className="mcp-row-text">
        <strong>{translate('account.ai.createWithAi')}</strong>
        <p>{translate('account.ai.settingsBody')}</p>
      </div>
      <EnginePicker />
      {isLocalEngine(engine) && (gate === 'notInstalled' || gate === 'signedOut') && <InstallHelp engine={engine} gate={gate} />}
      {available.length > 1 && (
        <label className="ai-settings-row">
          <input type="checkbox" checked={kestroMcp} onChange={(e) => useAiSheet.getState().setKestroMcp(e.target.checked)} />
          <span>
            <strong>{translate('account.ai.readKestro')}</strong>
            <small>{translate('account.ai.readKestroHint')}</small>
          </span>
        </label>
      )}
    </div>
  );
}

export default AiSheet;
