import { translate } from '../i18n';
import { useStore } from '../store';
import { pillView, reasonKey } from './rules';

export interface AccountPillProps {
  // Pressing the pill: the host's way to the account section.
  onOpen?: () => void;
  compact?: boolean;
  // The form shown inside the account card itself: not a button.
  static?: boolean;
}

// The account state in the header, compact in the navigation rail.
export function AccountPill({ onOpen, compact = false, static: isStatic = false }: AccountPillProps) {
  const account = useStore((s) => s.account);
  const view = pillView(account, compact);
  if (!view) return null;
  const text = 'key' in view.text ? translate(view.text.key) : view.text.literal;
  const reasonText = reasonKey(account);
  const reason = reasonText ? translate(reasonText) : '';
  const className = ['account-pill', `tone-${view.tone}`, compact ? 'compact' : '', isStatic ? 'static' : '']
    .filter(Boolean)
    .join(' ');
  const label = translate('account.pill.label', { text, reason });
  if (isStatic) {
    return (
      <span className={className} title={reason || undefined} aria-label={label} role="status">
        <span>{text}</span>
      </span>
    );
  }
  return (
    <button type="button" className={className} title={reason || undefined} aria-label={label} onClick={onOpen}>
      <span>{text}</span>
    </button>
  );
}
