import { translate } from '../i18n';
import { useStore } from '../store';
import { isWorkspaceMember } from '../store/account';
import { needsNewSignIn, workspaceDiffers } from './rules';

export interface LinkedWorkspace {
  id: string;
  name: string;
}

export interface WorkspaceBarProps {
  // The root's connect action (it opens the account section).
  onConnect: () => void;
  // The open project's Kestro workspace, in the views that show ownership (editor, photo, export).
  linkedWorkspace?: LinkedWorkspace | null;
  phone?: boolean;
}

// The bar at the top of the window: which workspace the work goes to, or that it stays local.
export function WorkspaceBar({ onConnect, linkedWorkspace = null, phone = false }: WorkspaceBarProps) {
  const account = useStore((s) => s.account);
  const ksStatus = useStore((s) => s.ksStatus);
  const connected = useStore((s) => s.ksConnected);
  const workspaceId = useStore((s) => s.ksWorkspaceId);
  const loading = useStore((s) => s.ksConnectionLoading);
  const error = useStore((s) => s.ksConnectionError);
  const busy = useStore((s) => s.busy) !== null;
  const setWorkspace = useStore((s) => s.setKsWorkspaceId);
  const refresh = useStore((s) => s.refreshKsConnection);

  if (phone && !connected && !error) return null;
  const workspaces = ksStatus?.connected ? ksStatus.workspaces : [];
  const linkedDiffers = !!linkedWorkspace && workspaceDiffers(workspaceId, linkedWorkspace.id);
  const linkedIsMine = linkedDiffers && isWorkspaceMember(ksStatus, linkedWorkspace.id);

  return (
    <div className="workspace-bar" role="region" aria-label={translate('finish.switcher.label')}>
      <span className="workspace-bar-choice">
        <span className={`workspace-bar-dot${connected && !error ? ' connected' : ''}`} aria-hidden="true" />
        {connected ? (
          <>
            <span>{translate('finish.switcher.workspace')}</span>
            <select
              className="workspace-bar-picker"
              aria-label={translate('finish.switcher.change')}
              value={workspaces.length ? workspaceId : ''}
              disabled={loading || busy || workspaces.length === 0}
              onChange={(e) => setWorkspace(e.target.value)}
            >
              {workspaces.length ? (
                workspaces.map((ws) => (
                  <option key={ws.id} value={ws.id}>
                    {`${ws.name} · ${ws.slug}`}
                  </option>
                ))
              ) : (
                <option value="">{translate('finish.switcher.noneAvailable')}</option>
              )}
            </select>
          </>
        ) : (
          <>
            <span>{translate(phone ? 'finish.switcher.localPhone' : 'finish.switcher.localComputer')}</span>
            <button type="button" className="btn sm" onClick={onConnect}>
              {translate(needsNewSignIn(account) ? 'finish.switcher.signInAgain' : 'common.signIn')}
            </button>
          </>
        )}
        <button
          type="button"
          className="workspace-bar-refresh"
          title={translate('finish.switcher.refresh')}
          aria-label={translate('finish.switcher.refresh')}
          disabled={loading || busy}
          onClick={() => void refresh()}
        >
          ↻
        </button>
        {loading ? <span role="status">{translate('finish.switcher.loading')}</span> : null}
      </span>

      {linkedDiffers && linkedWorkspace ? (
        <span className="workspace-bar-owner">
          {linkedIsMine
            ? translate('finish.switcher.ownedBy', { workspace: linkedWorkspace.name })
            : translate('finish.switcher.anotherWorkspace')}
          {linkedIsMine ? (
            <button
              type="button"
              className="btn xs"
              disabled={busy}
              onClick={() => setWorkspace(linkedWorkspace.id)}
            >
              {translate('finish.switcher.switchTo', { workspace: linkedWorkspace.name })}
            </button>
          ) : null}
        </span>
      ) : null}

      {error ? (
        <span className="workspace-bar-error" role="status">
          {translate('finish.switcher.error')}
        </span>
      ) : null}
    </div>
  );
}
