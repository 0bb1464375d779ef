// Interim questions before losing work; the local projects subsystem's versions replace them.
import { translate } from '../i18n';
import { dialog } from '../ipc';
import { insideShell } from '../platform';

export const QUIT_CONTEXT = 'Pixmora';

export async function confirmUnsavedLoss(confirmLabel: string, context: string): Promise<boolean> {
  if (!insideShell()) return false;
  try {
    return await dialog.message(translate(context === QUIT_CONTEXT ? 'account.unsaved.quit' : 'account.unsaved.switch'), {
      title: translate('account.unsaved.title'),
      kind: 'warning',
      okLabel: confirmLabel,
      cancelLabel: translate('account.unsaved.stay'),
    });
  } catch {
    return false;
  }
}

export async function confirmUnsentQuit(n: number): Promise<boolean> {
  if (!insideShell()) return true;
  try {
    return await dialog.message(n === 1 ? translate('account.unsent.one') : translate('account.unsent.many', { n }), {
      title: translate('account.unsent.title'),
      kind: 'warning',
      okLabel: translate('account.unsent.quit'),
      cancelLabel: translate('account.unsent.wait'),
    });
  } catch {
    return true;
  }
}

// The open editor or reel view registers its save-before-leaving check here.
type LeaveCheck = () => Promise<boolean>;
let leaveCheck: LeaveCheck | null = null;

export function registerLeaveCheck(check: LeaveCheck): () => void {
  leaveCheck = check;
  return () => {
    if (leaveCheck === check) leaveCheck = null;
  };
}

export async function confirmLeave(): Promise<boolean> {
  if (!leaveCheck) return true;
  try {
    if (await leaveCheck()) return true;
  } catch {
    // a failing check counts as not saved
  }
  return confirmUnsavedLoss(translate('work.session.switchAnyway'), 'switch');
}
