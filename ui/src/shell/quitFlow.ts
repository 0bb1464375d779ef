// The page's half of quitting: save pending work when the native side asks,
// keep it alive while saving, then let it quit or call the quit off.
import { translate } from '../i18n';

export const FLUSH_BEFORE_QUIT_EVENT = 'pixmora://flush-before-quit';
export const QUIT_PROGRESS_MS = 4000;
export const QUIT_CONTEXT = 'Pixmora';

export interface QuitFlowEnv {
  flushAll(): Promise<boolean>;
  countUnsentPublications(): number | Promise<number>;
  quitProgress(): Promise<unknown>;
  quitReady(): Promise<unknown>;
  quitCancel(): Promise<unknown>;
  confirmUnsentQuit(n: number): Promise<boolean>;
  confirmUnsavedLoss(confirmLabel: string, context: string): Promise<boolean>;
  openPublications(): void;
  setBusy(text: string | null): void;
  showToast(text: string): void;
}

const quietly = async (call: () => Promise<unknown>) => {
  try {
    await call();
  } catch {
    // the watchdog's limits still apply to an attempt that was not called off
  }
};

export function createQuitFlow(env: QuitFlowEnv): () => Promise<void> {
  let running = false;
  let asking = false;

  // Asks the person with the native quit already called off, so no limit runs meanwhile.
  async function ask<T>(question: () => Promise<T>): Promise<T> {
    await quietly(env.quitCancel);
    env.setBusy(null);
    asking = true;
    try {
      return await question();
    } finally {
      asking = false;
    }
  }

  return async function handleFlushRequest() {
    if (running) {
      // A Quit while a question is open starts a new native attempt whose watchdog
      // would end the application under the open question: call it off at once.
      // While still saving, the progress reports keep that attempt alive instead.
      if (asking) await quietly(env.quitCancel);
      return;
    }
    running = true;
    env.setBusy(translate('work.app.savingBeforeQuit'));
    let timer: ReturnType<typeof setInterval> | undefined = setInterval(
      () => void quietly(env.quitProgress),
      QUIT_PROGRESS_MS,
    );
    const stopTimer = () => {
      if (timer !== undefined) clearInterval(timer);
      timer = undefined;
    };
    try {
      let saved = false;
      try {
        saved = await env.flushAll();
      } catch {
        saved = false;
      }
      stopTimer();
      if (saved) {
        let unsent = 0;
        try {
          unsent = await env.countUnsentPublications();
        } catch {
          unsent = 0;
        }
        if (unsent > 0) {
          if (await ask(() => env.confirmUnsentQuit(unsent))) await quietly(env.quitReady);
          else env.openPublications();
          return;
        }
        await quietly(env.quitReady);
        return;
      }
      const quit = await ask(() => env.confirmUnsavedLoss(translate('work.app.quitWithoutSaving'), QUIT_CONTEXT));
      if (quit) await quietly(env.quitReady);
      else env.showToast(translate('work.app.stillOpen'));
    } finally {
      stopTimer();
      running = false;
      asking = false;
      env.setBusy(null);
    }
  };
}
