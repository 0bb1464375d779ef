import { localeTag, translate } from '../i18n';
import { opener } from '../ipc/plugins';
import { KESTRO_API_ORIGIN } from '../kestro';
import { useStore } from '../store';
import { accountActions, type AccountActions } from './actions';
import { AccountPill } from './AccountPill';
import { ACCOUNT_SECTION_ID, checkedAtText, needsNewSignIn, reasonKey } from './rules';
import { useAccount } from './useAccount';
import './account.css';

export const KESTRO_SIGNUP_URL = `${KESTRO_API_ORIGIN}/signup`;

// The settings view's account section.
export function AccountSection({ actions = accountActions() }: { actions?: AccountActions }) {
  const { account, canLinkToKestro } = useAccount();
  const signingIn = useStore((s) => s.accountSigningIn);
  const loading = useStore((s) => s.ksConnectionLoading);
  const ksStatus = useStore((s) => s.ksStatus);
  const workspaceId = useStore((s) => s.ksWorkspaceId);
  const setWorkspace = useStore((s) => s.setKsWorkspaceId);

  const signedIn = !!account?.signedIn;
  const reason = reasonKey(account);
  const shownName = account?.name || account?.email || translate('account.section.signedIn');
  const workspaces = ksStatus?.connected ? ksStatus.workspaces : [];

  return (
    <section id={ACCOUNT_SECTION_ID} className="settings-section account-section" aria-labelledby="settings-konto-title">
      <h2 id="settings-konto-title">{translate('common.account')}</h2>
      <div className="account-card">
        {signedIn ? (
          <div className="account-card-who">
            <p>
              Kestro <b className="account-card-name">{shownName}</b>
            </p>
            {account?.name && account.email ? <p className="account-card-email">{account.email}</p> : null}
          </div>
        ) : (
          <div className="account-card-who">
            <p>
              {translate('account.section.notSignedIn')} <b>Pixmora</b>
            </p>
          </div>
        )}

        <AccountPill static />
        {reason ? <p className="account-card-reason">{translate(reason)}</p> : null}
        {signedIn && account?.offline ? <p className="account-card-hint">{translate('account.section.offline')}</p> : null}

        <div className="btn-row">
          {!signedIn && !signingIn ? (
            <button type="button" className="btn primary" onClick={() => void actions.signIn()}>
              {translate('common.signIn')}
            </button>
          ) : null}
          {signingIn ? (
            <button type="button" className="btn" onClick={() => void actions.cancelSignIn()}>
              {translate('common.cancelSignIn')}
            </button>
          ) : null}
          {!signingIn && needsNewSignIn(account) ? (
            <button type="button" className="btn" onClick={() => void actions.forgetOldSignIn()}>
              {translate('account.section.forgetOld')}
            </button>
          ) : null}
          {signedIn ? (
            <button type="button" className="btn" disabled={loading} onClick={() => void actions.recheckAccount()}>
              {translate(loading ? 'account.checking' : 'account.checkAgain')}
            </button>
          ) : null}
          {signedIn ? (
            <button type="button" className="btn danger" onClick={() => void actions.signOut()}>
              {translate('common.signOut')}
            </button>
          ) : null}
        </div>

        {signingIn ? (
          <p className="account-card-status" role="status">
            {translate('account.signIn.finish')}
          </p>
        ) : null}
        {signedIn && account?.checkedAt ? (
          <p className="account-card-checked">
            {translate('account.section.checked', { when: checkedAtText(account.checkedAt, localeTag()) })}
          </p>
        ) : null}

        {signedIn && workspaces.length > 0 ? (
          <div className="account-card-workspace">
            <label>
              <span>{translate('account.section.workspace')}</span>
              <select value={workspaceId} onChange={(e) => setWorkspace(e.target.value)}>
                {workspaces.map((ws) => (
                  <option key={ws.id} value={ws.id}>
                    {`${ws.name} · ${ws.locale.toUpperCase()}`}
                  </option>
                ))}
              </select>
            </label>
            <p className="account-card-hint">{translate('account.section.workspaceHint')}</p>
          </div>
        ) : null}

        {!signedIn && canLinkToKestro ? (
          <button type="button" className="btn sm accent-soft" onClick={() => void opener.openUrl(KESTRO_SIGNUP_URL).catch(() => {})}>
            {translate('account.section.signup')}
          </button>
        ) : null}
      </div>
    </section>
  );
}
