// The question after an explicit save found the file changed outside the
// application: replace it with this version, or save this version as a copy.
import { useEffect, useRef } from 'react';
import { create } from 'zustand';
import { translate } from '../../i18n';

interface Question {
  title: string;
  answer(replace: boolean): void;
}

const useQuestion = create<{ open: Question | null }>(() => ({ open: null }));

/** Asks; true replaces the file, false saves a copy (also when the question is closed). */
export function askReplaceOrCopy(title: string): Promise<boolean> {
  useQuestion.getState().open?.answer(false);
  return new Promise((resolve) => {
    const question: Question = {
      title,
      answer(replace) {
        if (useQuestion.getState().open === question) useQuestion.setState({ open: null });
        resolve(replace);
      },
    };
    useQuestion.setState({ open: question });
  });
}

export function ConflictQuestion() {
  const question = useQuestion((s) => s.open);
  const replaceButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!question) return;
    replaceButton.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      question.answer(false);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [question]);
  if (!question) return null;
  return (
    <div className="modal-overlay">
      <div className="modal-card conflict-card" role="alertdialog" aria-modal="true" aria-labelledby="conflict-title" data-dialog="conflict">
        <div className="conflict-head">
          <span className="conflict-mark" aria-hidden="true">
            !
          </span>
          <h3 id="conflict-title">{translate('editor.autosave.conflictTitle')}</h3>
        </div>
        <p>{translate('editor.autosave.conflictBody', { title: question.title })}</p>
        <div className="modal-actions">
          <button type="button" className="btn" data-answer="copy" onClick={() => question.answer(false)}>
            {translate('editor.autosave.saveCopy')}
          </button>
          <button type="button" className="btn primary" data-answer="replace" ref={replaceButton} onClick={() => question.answer(true)}>
            {translate('editor.autosave.replace')}
          </button>
        </div>
      </div>
    </div>
  );
}
