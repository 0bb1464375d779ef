import { useState } from 'react';
import { translate } from '../i18n';
import { pageStorage, type KeyValueStorage } from '../store/storage';
import { useStore } from '../store';
import { accountActions, type AccountActions } from './actions';
import { markReloginNoticeAnswered, showsReloginSheet } from './rules';

export interface ReSignInSheetProps {
  actions?: AccountActions;
  storage?: KeyValueStorage;
}

// Asks people who signed in with an earlier release to sign in again, once.
export function ReSignInSheet({ actions = accountActions(), storage = pageStorage() }: ReSignInSheetProps) {
  const account = useStore((s) => s.account);
  const signingIn = useStore((s) => s.accountSigningIn);
  const [closed, setClosed] = useState(false);
  if (!showsReloginSheet(account, closed, storage)) return null;

  const later = () => {
    markReloginNoticeAnswered(storage);
    setClosed(true);
    void actions.forgetOldSignIn();
  };
  const signIn = async () => {
    if (await actions.signIn()) {
      markReloginNoticeAnswered(storage);
      setClosed(true);
    }
  };

  return (
    <div className="welcome-overlay">
      <div className="welcome-sheet" role="dialog" aria-modal="true" aria-labelledby="relogin-title">
        <h2 id="relogin-title">{translate('account.status.signInAgain')}</h2>
        <p>{translate('account.welcome.body')}</p>
        {signingIn ? (
          <p className="welcome-wait" role="status">
            {translate('account.signIn.finish')}
          </p>
        ) : null}
        <div className="modal-actions">
          <button type="button" className="btn" onClick={later}>
            {translate('common.later')}
          </button>
          {signingIn ? (
            <button type="button" className="btn" onClick={() => void actions.cancelSignIn()}>
              {translate('common.cancelSignIn')}
            </button>
          ) : (
            <button type="button" className="btn primary" autoFocus onClick={() => void signIn()}>
              {translate('common.signIn')}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
