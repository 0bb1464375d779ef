import { useStore } from '../store';
import type { AccountStatus } from '../ipc/types';
import { accountChannel, mayLinkToKestro } from './rules';

export interface AccountView {
  account: AccountStatus | null;
  channel: string;
  canLinkToKestro: boolean;
}

// The current status, its distribution channel and whether the UI may link to the Kestro web site.
export function useAccount(): AccountView {
  const account = useStore((s) => s.account);
  const channel = accountChannel(account);
  return { account, channel, canLinkToKestro: mayLinkToKestro(channel) };
}
