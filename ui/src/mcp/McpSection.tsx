// The "AI" section of the settings sheet: the MCP host's switch and state,
// AI clients to connect, the connection snippets with the masked token, a new
// key, and publishing after a chat approval.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { translate } from '../i18n';
import { writeClipboardText } from '../routing/clipboard';
import { useStore } from '../store';
import {
  listenMcpStatus,
  mcpAddToClaudeDesktop,
  mcpClientsStatus,
  mcpConnectionInfo,
  mcpHostSetEnabled,
  mcpHostStatus,
  mcpInstallClient,
  mcpRotateToken,
  mcpSetAllowChatPublish,
  mcpUninstallClient,
  type McpClientEntry,
  type McpConnectionInfo,
  type McpHostStatus,
} from './commands';
import {
  MCP_CLIENTS,
  capitalize,
  claudeCodeCommand,
  clientDisplayName,
  clientInfo,
  clientKind,
  clientStateText,
  codexCommand,
  codexToml,
  connectionTabs,
  httpSnippet,
  isCurrent,
  maskToken,
  mcpErrorText,
  resultMessage,
  settingsFileSnippet,
  stateHint,
  stateLine,
  suggestedClient,
  tabLabel,
  type ConnectionTab,
} from './logic';
import './mcp.css';

export type Confirmation = { kind: 'install' | 'uninstall'; client: string } | { kind: 'rotate' };

const toast = (text: string) => useStore.getState().showToast(text);

export async function copyWithToast(text: string, doneKey: string, write = writeClipboardText): Promise<void> {
  toast(translate((await write(text)) ? doneKey : 'account.mcp.copyFailed'));
}

// A text whose "{file}" placeholder shows the file in a monospace element.
function WithFile({ textKey, file, values }: { textKey: string; file: string; values?: Record<string, unknown> }) {
  const [before, ...rest] = translate(textKey, values).split('{file}');
  return (
    <>
      {before}
      {rest.length > 0 && <code>{file}</code>}
      {rest.join('{file}')}
    </>
  );
}

function Snippet({ head, text, doneKey }: { head: string; text: string; doneKey: string }) {
  return (
    <div className="mcp-snippet">
      <div className="mcp-snippet-head">
        <span>{head}</span>
        <button type="button" className="mcp-link" onClick={() => void copyWithToast(text, doneKey)}>
          {translate('common.copy')}
        </button>
      </div>
      <pre className="mcp-snippet-code">{text}</pre>
    </div>
  );
}

export function ConnectionPanel({ info }: { info: McpConnectionInfo }) {
  const tabs = connectionTabs(info.helperPath);
  const [tab, setTab] = useState<ConnectionTab>(tabs[0]);
  const [revealed, setRevealed] = useState(false);
  const current = tabs.includes(tab) ? tab : tabs[0];
  const helper = info.helperPath ?? '';
  const file = (id: string) => clientInfo(id)?.file ?? '';

  let body: ReactNode;
  if (current === 'claude-desktop' || current === 'cursor') {
    body = (
      <>
        <p className="mcp-tab-note">
          <WithFile
            textKey={current === 'claude-desktop' ? 'account.mcp.conn.addToFileRestart' : 'account.mcp.conn.addToFile'}
            file={file(current)}
          />
        </p>
        <Snippet head={translate('account.mcp.conn.setting')} text={settingsFileSnippet(helper)} doneKey="account.mcp.copied.setting" />
      </>
    );
  } else if (current === 'claude-code') {
    body = (
      <>
        <p className="mcp-tab-note">{translate('account.mcp.conn.runInTerminal')}</p>
        <Snippet head={translate('account.mcp.conn.command')} text={claudeCodeCommand(helper)} doneKey="account.mcp.copied.command" />
      </>
    );
  } else if (current === 'codex') {
    body = (
      <>
        <p className="mcp-tab-note">
          <WithFile textKey="account.mcp.conn.codexHint" file={file('codex')} />
        </p>
        <Snippet head={translate('account.mcp.conn.command')} text={codexCommand(helper)} doneKey="account.mcp.copied.command" />
        <Snippet head="config.toml" text={codexToml(helper)} doneKey="account.mcp.copied.setting" />
      </>
    );
  } else {
    body = (
      <>
        <p className="mcp-tab-note">{translate('account.mcp.conn.httpHint')}</p>
        <div className="mcp-snippet">
          <div className="mcp-snippet-head">
            <span>{translate('account.mcp.conn.http')}</span>
            <button
              type="button"
              className="mcp-link"
              onClick={() => void copyWithToast(httpSnippet(info.endpoint, info.token), 'account.mcp.copied.setting')}
            >
              {translate('common.copy')}
            </button>
          </div>
          <div className="mcp-pairs mcp-snippet-code">
            <span>{translate('account.mcp.conn.address')}</span>
            <code>{info.endpoint}</code>
            <span>{translate('account.mcp.conn.token')}</span>
            <span>
              <code data-token-shown={revealed ? '1' : '0'}>{revealed ? info.token : maskToken(info.token)}</code>{' '}
              <button type="button" className="mcp-link" onClick={() => setRevealed(!revealed)}>
                {translate(revealed ? 'common.hide' : 'common.show')}
              </button>{' '}
              <button type="button" className="mcp-link" onClick={() => void copyWithToast(info.token, 'account.mcp.copied.token')}>
                {translate('common.copy')}
              </button>
            </span>
          </div>
        </div>
      </>
    );
  }

  return (
    <div className="mcp-block">
      <div className="mcp-tabs" role="tablist">
        {tabs.map((t) => (
          <button key={t} type="button" role="tab" aria-selected={t === current} className={t === current ? 'on' : ''} onClick={() => setTab(t)}>
            {tabLabel(t)}
          </button>
        ))}
      </div>
      <div className="mcp-tab-body" role="tabpanel">
        {body}
      </div>
    </div>
  );
}

export interface ConfirmSheetProps {
  confirm: Confirmation;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}

export function ConfirmSheet({ confirm, busy, onCancel, onConfirm }: ConfirmSheetProps) {
  const cancelUnlessBusy = () => {
    if (!busy) onCancel();
  };
  let title: string;
  let body: ReactNode;
  let action: string;
  let danger = false;
  if (confirm.kind === 'rotate') {
    title = translate('account.mcp.confirm.newKeyTitle');
    body = (
      <>
        <p>{translate('account.mcp.confirm.newKeyBody')}</p>
        <p className="mcp-sheet-note">{translate('account.mcp.confirm.newKeyNote')}</p>
      </>
    );
    action = translate('account.mcp.newKey');
  } else {
    const name = clientDisplayName(confirm.client);
    const file = clientInfo(confirm.client)?.file ?? '';
    if (confirm.kind === 'install') {
      title = translate('account.mcp.confirm.installTitle', { name });
      const after =
        confirm.client === 'claude-code'
          ? ` ${translate('account.mcp.confirm.nextSession')}`
          : confirm.client === 'claude-desktop'
            ? ` ${translate('account.mcp.confirm.restartClaude')}`
            : '';
      body = (
        <>
          <p>
            <WithFile textKey="account.mcp.confirm.installBody" file={file} values={{ name }} />
          </p>
          <p className="mcp-sheet-note">
            {capitalize(translate('account.mcp.confirm.installNote', { name }))}
            {after}
          </p>
        </>
      );
      action = translate('common.add');
    } else {
      title = translate('account.mcp.confirm.uninstallTitle', { name });
      body = <p>{capitalize(translate('account.mcp.confirm.uninstallBody', { name }))}</p>;
      action = translate('common.remove');
      danger = true;
    }
  }
  return (
    <div
      className="modal-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) cancelUnlessBusy();
      }}
      onKeyDown={(e) => {
        if (e.key === 'Escape') cancelUnlessBusy();
      }}
    >
      <div className="modal-card mcp-sheet" role="dialog" aria-modal="true" aria-labelledby="mcp-confirm-title">
        <h3 id="mcp-confirm-title">{title}</h3>
        {body}
        <div className="modal-actions">
          <button type="button" className="btn" disabled={busy} onClick={onCancel}>
            {translate('common.cancel')}
          </button>
          <button type="button" className={`btn ${danger ? 'danger' : 'primary'}`} disabled={busy} autoFocus onClick={onConfirm}>
            {busy ? translate('account.mcp.oneMoment') : action}
          </button>
        </div>
      </div>
    </div>
  );
}

export interface ClientListProps {
  clients: McpClientEntry[] | null;
  onInstall: (id: string) => void;
  onUninstall: (id: string) => void;
}

export function ClientList({ clients, onInstall, onUninstall }: ClientListProps) {
  const suggested = clients ? suggestedClient(clients) : null;
  return (
    <ul className="mcp-clients">
      {MCP_CLIENTS.map((info) => {
        const entry = clients?.find((c) => c.id === info.id);
        const current = isCurrent(entry);
        const missing = !!clients && !(entry?.detected || entry?.configured);
        let action: ReactNode = null;
        if (clients && entry && current) {
          action = (
            <button type="button" className="mcp-link" onClick={() => onUninstall(info.id)}>
              {translate('common.remove')}
            </button>
          );
        } else if (clients && entry && (entry.detected || entry.configured)) {
          const primary = suggested === info.id;
          const label = primary ? 'account.mcp.addToClaude' : entry.configured ? 'account.mcp.update' : 'common.add';
          action = (
            <button type="button" className={`btn xs${primary ? ' primary' : ''}`} onClick={() => onInstall(info.id)}>
              {translate(label)}
            </button>
          );
        }
        return (
          <li key={info.id} className={missing ? 'missing' : undefined}>
            <div className="mcp-client-name">
              <strong>{info.label}</strong>
              <small>{clientKind(info)}</small>
            </div>
            <span className={`mcp-client-state${current ? ' added' : ''}`}>
              {clients ? clientStateText(entry) : translate('account.mcp.looking')}
            </span>
            {action}
          </li>
        );
      })}
    </ul>
  );
}

export interface McpSectionViewProps {
  status: McpHostStatus | null;
  clients: McpClientEntry[] | null;
  info: McpConnectionInfo | null;
  connectionShown: boolean;
  confirm: Confirmation | null;
  busy: boolean;
  toggling: boolean;
  engineCard?: ReactNode;
  onToggle: () => void;
  onPublish: (allowed: boolean) => void;
  onToggleConnection: () => void;
  onAsk: (confirm: Confirmation) => void;
  onCancel: () => void;
  onConfirm: () => void;
  onAddWithPanel: () => void;
}

export function McpSectionView(p: McpSectionViewProps) {
  const { status } = p;
  if (!status || !status.supported) return null;
  const line = stateLine(status);
  const hint = stateHint(status);
  let connect: ReactNode;
  if (status.canInstall && status.temporaryLocation) {
    connect = (
      <div className="mcp-block">
        <div className="mcp-block-head">{translate('account.mcp.connect')}</div>
        <div className="mcp-notice">{translate('account.mcp.temporary')}</div>
      </div>
    );
  } else if (status.canInstall) {
    connect = (
      <div className="mcp-block">
        <div className="mcp-block-head">{translate('account.mcp.connect')}</div>
        <p className="mcp-hint">{translate('account.mcp.connectHint')}</p>
        <ClientList
          clients={p.clients}
          onInstall={(client) => p.onAsk({ kind: 'install', client })}
          onUninstall={(client) => p.onAsk({ kind: 'uninstall', client })}
        />
      </div>
    );
  } else if (status.canAddWithPanel) {
    connect = (
      <div className="mcp-block">
        <div className="mcp-block-head">{translate('account.mcp.panel.title')}</div>
        <p className="mcp-hint">{translate('account.mcp.panel.body')}</p>
        <button type="button" className="btn sm primary" disabled={p.busy} onClick={p.onAddWithPanel}>
          {translate('account.mcp.panel.title')}
        </button>
        <p className="mcp-hint">{translate('account.mcp.manualHint')}</p>
      </div>
    );
  } else {
    connect = <p className="mcp-hint">{translate('account.mcp.manualHint')}</p>;
  }

  return (
    <section className="settings-section mcp-section" id="settings-ai">
      <h2>AI</h2>
      {p.engineCard}
      <div className={`mcp-card${status.enabled ? ' on' : ''}`}>
        <div className="mcp-row">
          <div className="mcp-row-text">
            <strong>{translate('account.mcp.title')}</strong>
            <p>{translate('account.mcp.body')}</p>
          </div>
          <button
            type="button"
            role="switch"
            aria-checked={status.enabled}
            aria-label={translate('account.mcp.title')}
            className={`mcp-switch${status.enabled ? ' on' : ''}`}
            disabled={p.toggling}
            onClick={p.onToggle}
          />
        </div>
        <div className={`mcp-state tone-${line.tone}`} role="status">
          {line.text}
        </div>
        {hint && <p className="mcp-hint">{hint}</p>}
        {status.enabled && (
          <>
            {connect}
            <div className="mcp-actions">
              <button type="button" className="btn sm" onClick={p.onToggleConnection}>
                {translate(p.connectionShown ? 'account.mcp.hideConnection' : 'account.mcp.showConnection')}
              </button>
              <button type="button" className="btn sm" onClick={() => p.onAsk({ kind: 'rotate' })}>
                {translate('account.mcp.newKey')}
              </button>
            </div>
            {p.connectionShown && p.info && <ConnectionPanel info={p.info} />}
            <div className="mcp-row mcp-publish">
              <div className="mcp-row-text">
                <strong>{translate('account.mcp.publishTitle')}</strong>
                <p>{translate('account.mcp.publishBody')}</p>
              </div>
              <button
                type="button"
                role="switch"
                aria-checked={status.allowChatApprovedPublish}
                aria-label={translate('account.mcp.publishTitle')}
                className={`mcp-switch${status.allowChatApprovedPublish ? ' on' : ''}`}
                onClick={() => p.onPublish(!status.allowChatApprovedPublish)}
              />
            </div>
          </>
        )}
      </div>
      {p.confirm && <ConfirmSheet confirm={p.confirm} busy={p.busy} onCancel={p.onCancel} onConfirm={p.onConfirm} />}
    </section>
  );
}

// The section as the settings sheet mounts it; `engineCard` is the AI engine card shown above the MCP card.
export function McpSection({ engineCard }: { engineCard?: ReactNode }) {
  const [status, setStatus] = useState<McpHostStatus | null>(null);
  const [clients, setClients] = useState<McpClientEntry[] | null>(null);
  const [info, setInfo] = useState<McpConnectionInfo | null>(null);
  const [connectionShown, setConnectionShown] = useState(false);
  const [confirm, setConfirm] = useState<Confirmation | null>(null);
  const [busy, setBusy] = useState(false);
  const [toggling, setToggling] = useState(false);
  const loadingClients = useRef(false);
  const loadingInfo = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    let unlisten: (() => void) | undefined;
    mcpHostStatus().then((s) => mounted.current && setStatus(s), () => {});
    listenMcpStatus((e) => mounted.current && setStatus(e.payload)).then(
      (off) => (mounted.current ? (unlisten = off) : off()),
      () => {},
    );
    return () => {
      mounted.current = false;
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    if (!status?.enabled || !status.canInstall || clients !== null || loadingClients.current) return;
    loadingClients.current = true;
    mcpClientsStatus()
      .then(
        (r) => mounted.current && setClients(Array.isArray(r?.clients) ? r.clients : []),
        () => mounted.current && setClients([]),
      )
      .finally(() => (loadingClients.current = false));
  }, [status, clients]);

  useEffect(() => {
    if (!connectionShown || info !== null || loadingInfo.current) return;
    loadingInfo.current = true;
    mcpConnectionInfo()
      .then(
        (i) => mounted.current && setInfo(i),
        (err) => toast(mcpErrorText(err)),
      )
      .finally(() => (loadingInfo.current = false));
  }, [connectionShown, info]);

  const onToggle = async () => {
    if (!status) return;
    setToggling(true);
    try {
      setStatus(await mcpHostSetEnabled(!status.enabled));
    } catch (err) {
      toast(mcpErrorText(err));
    } finally {
      if (mounted.current) setToggling(false);
    }
  };

  const onPublish = async (allowed: boolean) => {
    try {
      setStatus(await mcpSetAllowChatPublish(allowed));
    } catch (err) {
      toast(mcpErrorText(err));
    }
  };

  const onAddWithPanel = async () => {
    setBusy(true);
    try {
      const r = await mcpAddToClaudeDesktop();
      if (r.ok) toast(translate('account.mcp.panel.done'));
    } catch (err) {
      toast(mcpErrorText(err));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const onConfirm = async () => {
    if (!confirm) return;
    setBusy(true);
    try {
      if (confirm.kind === 'rotate') {
        setStatus(await mcpRotateToken());
        setInfo(null);
        toast(translate('account.mcp.newKeyDone'));
      } else {
        const run = confirm.kind === 'install' ? mcpInstallClient : mcpUninstallClient;
        const answer = await run(confirm.client);
        const first = answer?.results?.[0];
        if (first) toast(resultMessage(confirm.kind, confirm.client, first));
        setClients(null);
      }
    } catch (err) {
      toast(mcpErrorText(err));
    } finally {
      if (mounted.current) {
        setBusy(false);
        setConfirm(null);
      }
    }
  };

  return (
    <McpSectionView
      status={status}
      clients={clients}
      info={info}
      connectionShown={connectionShown}
      confirm={confirm}
      busy={busy}
      toggling={toggling}
      engineCard={engineCard}
      onToggle={() => void onToggle()}
      onPublish={(allowed) => void onPublish(allowed)}
      onToggleConnection={() => setConnectionShown(!connectionShown)}
      onAsk={setConfirm}
      onCancel={() => setConfirm(null)}
      onConfirm={() => void onConfirm()}
      onAddWithPanel={() => void onAddWithPanel()}
    />
  );
}
