// The round mark before an account's handle in the account lists: its picture, or the handle's first letter.
import { accountAvatar, accountHandle, type SocialAccount } from '../publishing/plan';

export function AccountAvatar({ account }: { account: SocialAccount }) {
  const url = accountAvatar(account);
  return (
    <span className="fs-account-avatar" aria-hidden="true">
      {url ? <img src={url} alt="" /> : accountHandle(account).slice(0, 1).toUpperCase()}
    </span>
  );
}
