// The form for everything that goes with a post: caption, hashtag chips, first
// comment, collaborators and one alt text, with counters and an optional caption
// suggestion from Kestro. It edits a copy and hands every change to its owner.
import { memo, useId, useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react';
import { localeTag, translate } from '../i18n';
import './postTextEditor.css';
import {
  ALT_TEXT_MAX,
  COLLABORATOR_MAX,
  FIRST_COMMENT_MAX,
  hasAltTextConflict,
  HASHTAG_ADVICE,
  HASHTAG_MAX,
  isValidHashtag,
  isValidUsername,
  postAltText,
  withPostAltText,
  type SocialPost,
} from '../publishing/post';
import {
  addHashtags,
  ALT_TYPED_MAX,
  altStartPage,
  captionCounter,
  counterText,
  emptyPost,
  entryKey,
  hashtagCounter,
  hashtagNotes,
  isCarousel,
  mergeSuggestion,
  pasteTakes,
  removeCollaborator,
  removeHashtag,
  settle,
  showsAltText,
  takeCollaborators,
  tone,
  type CaptionSuggestion,
  type EditorFormat,
  type EditorPage,
  type SuggestionRunner,
} from './postText';

export interface PostTextEditorProps {
  value: SocialPost | undefined;
  pages: readonly EditorPage[];
  onChange(post: SocialPost | undefined): void;
  compact?: boolean;
  format?: EditorFormat;
  suggest?: SuggestionRunner;
}

type SuggestionState =
  | { kind: 'idle' }
  | { kind: 'loading' }
  | { kind: 'ready'; suggestion: CaptionSuggestion }
  | { kind: 'error'; message: string };

function Counter({ value, max, tone: t }: { value: number; max: number; tone: string }) {
  return <span className={`pte-count tone-${t}`}>{counterText(value, max, localeTag())}</span>;
}

// The chips change with the hashtags only, not with every letter typed into the caption.
const HashtagChips = memo(
  function HashtagChips({ tags, onRemove }: { tags: readonly string[]; onRemove(index: number): void }) {
    return (
      <>
        {tags.map((tag, i) => (
          <span key={`${tag}-${i}`} className={`pte-chip${isValidHashtag(tag) ? '' : ' invalid'}`}>
            #{tag}
            <button type="button" aria-label={translate('finish.editor.removeTag', { tag })} onClick={() => onRemove(i)}>
              ×
            </button>
          </span>
        ))}
      </>
    );
  },
  (a, b) => a.onRemove === b.onRemove && a.tags.length === b.tags.length && a.tags.every((t, i) => t === b.tags[i]),
);

export function PostTextEditor({ value, pages, onChange, compact = false, format, suggest }: PostTextEditorProps) {
  const post = value ?? emptyPost();
  const story = format === 'story';
  const pageIds = pages.map((p) => p.id);
  const conflict = hasAltTextConflict(post, pageIds);
  const id = useId();
  const [tagText, setTagText] = useState('');
  const [nameText, setNameText] = useState('');
  const [nameError, setNameError] = useState('');
  const [commentOpen, setCommentOpen] = useState(Boolean(post.firstComment));
  const [namesOpen, setNamesOpen] = useState((post.collaborators ?? []).length > 0);
  const [altOpen, setAltOpen] = useState(!compact && (Boolean(post.altText) || conflict));
  const [suggestion, setSuggestion] = useState<SuggestionState>({ kind: 'idle' });

  const change = (next: SocialPost) => onChange(settle(next));
  // One remover for the chips' whole life, acting on the post as it is when clicked.
  const latest = useRef({ post, change });
  latest.current = { post, change };
  const [removeTag] = useState(() => (i: number) => latest.current.change(removeHashtag(latest.current.post, i)));

  const takeTags = (text: string) => {
    const next = addHashtags(post, text);
    if (next) change(next);
    setTagText('');
  };
  const onTagKey = (e: KeyboardEvent<HTMLInputElement>) => {
    const action = entryKey(e.key, tagText);
    if (action === 'take') {
      e.preventDefault();
      takeTags(tagText);
    } else if (action === 'removeLast' && post.hashtags.length > 0) {
      e.preventDefault();
      change(removeHashtag(post, post.hashtags.length - 1));
    }
  };
  const onTagPaste = (e: ClipboardEvent<HTMLInputElement>) => {
    const text = e.clipboardData.getData('text');
    if (!pasteTakes(text)) return;
    e.preventDefault();
    takeTags(`${tagText} ${text}`);
  };

  const takeNames = (text: string) => {
    if (text.trim() === '') return;
    const entry = takeCollaborators(post, text);
    change(entry.post);
    setNameText(entry.rest);
    setNameError(entry.error);
  };
  const onNameKey = (e: KeyboardEvent<HTMLInputElement>) => {
    const action = entryKey(e.key, nameText);
    if (action === 'take') {
      e.preventDefault();
      takeNames(nameText);
    } else if (action === 'removeLast' && (post.collaborators ?? []).length > 0) {
      e.preventDefault();
      change(removeCollaborator(post, (post.collaborators ?? []).length - 1));
    }
  };

  const runSuggestion = async () => {
    if (!suggest) return;
    setSuggestion({ kind: 'loading' });
    try {
      const answer = await suggest.run(post);
      if (!answer.caption && answer.hashtags.length === 0) setSuggestion({ kind: 'error', message: translate('finish.editor.emptySuggestion') });
      else setSuggestion({ kind: 'ready', suggestion: answer });
    } catch (err) {
      setSuggestion({ kind: 'error', message: err instanceof Error ? err.message : String(err) });
    }
  };
  const takeSuggestion = (s: CaptionSuggestion) => {
    if (s.firstComment && !post.firstComment?.trim()) setCommentOpen(true);
    change(mergeSuggestion(post, s));
    setSuggestion({ kind: 'idle' });
  };

  const caption = captionCounter(post);
  const tags = hashtagCounter(post);
  const notes = hashtagNotes(post);
  const names = post.collaborators ?? [];
  const altValue = post.altText ?? postAltText(post, pageIds) ?? '';
  const altStart = conflict && !post.altText?.trim() ? altStartPage(post, pages) : null;
  const carousel = isCarousel(pages, format);
  const emptyCaption = post.caption.trim() === '';

  return (
    <div className={`post-text-editor${compact ? ' compact' : ''}`} data-format={format ?? ''}>
      <div className="pte-field">
        <div className="pte-label-row">
          <label className="pte-label" htmlFor={`${id}-caption`}>
            {translate('finish.editor.caption')}
          </label>
          {suggest ? (
            <button
              type="button"
              className="btn xs accent-soft pte-suggest"
              title={translate('finish.editor.suggestTitle')}
              disabled={suggestion.kind === 'loading'}
              onClick={() => void runSuggestion()}
            >
              {translate(suggestion.kind === 'loading' ? 'finish.editor.suggesting' : emptyCaption ? 'finish.editor.suggestCaption' : 'finish.editor.improveCaption')}
            </button>
          ) : null}
          <Counter {...caption} />
        </div>
        <textarea
          id={`${id}-caption`}
          className="pte-caption"
          rows={compact ? 4 : 6}
          value={post.caption}
          placeholder={translate('finish.editor.captionPlaceholder')}
          onChange={(e) => change({ ...post, caption: e.target.value })}
        />
        {suggestion.kind === 'error' ? (
          <div className="pte-error" role="alert">
            <span>{suggestion.message}</span>
            <button type="button" className="btn xs" aria-label={translate('common.close')} onClick={() => setSuggestion({ kind: 'idle' })}>
              ×
            </button>
          </div>
        ) : null}
        {suggestion.kind === 'ready' ? (
          <SuggestionPanel
            suggestion={suggestion.suggestion}
            story={story}
            ownComment={Boolean(post.firstComment?.trim())}
            onEdit={(s) => setSuggestion({ kind: 'ready', suggestion: s })}
            onUse={takeSuggestion}
            onAgain={() => void runSuggestion()}
            onClose={() => setSuggestion({ kind: 'idle' })}
          />
        ) : null}
      </div>

      <div className="pte-field">
        <div className="pte-label-row">
          <span className="pte-label">{translate('finish.editor.hashtags')}</span>
          <Counter {...tags} />
        </div>
        <div className="pte-chips">
          <HashtagChips tags={post.hashtags} onRemove={removeTag} />
          <input
            className="pte-chip-input"
            value={tagText}
            disabled={notes.max}
            placeholder={translate(post.hashtags.length === 0 ? 'finish.editor.hashtagPlaceholder' : 'common.add')}
            onChange={(e) => setTagText(e.target.value)}
            onKeyDown={onTagKey}
            onPaste={onTagPaste}
            onBlur={() => tagText.trim() !== '' && takeTags(tagText)}
          />
        </div>
        {notes.max ? <p className="pte-note">{translate('finish.editor.hashtagMax', { max: HASHTAG_MAX })}</p> : null}
        {!notes.max && notes.advice ? <p className="pte-note">{translate('finish.editor.hashtagAdvice', { max: HASHTAG_ADVICE })}</p> : null}
      </div>

      {story ? (
        <>
          {post.firstComment ? <p className="pte-note">{translate('finish.editor.storyNoComment')}</p> : null}
          {names.length > 0 ? <p className="pte-note">{translate('finish.editor.storyNoCollaborators')}</p> : null}
        </>
      ) : (
        <>
          {commentOpen ? (
            <div className="pte-field">
              <div className="pte-label-row">
                <label className="pte-label" htmlFor={`${id}-comment`}>
                  {translate('finish.editor.firstComment')}
                </label>
                <Counter value={(post.firstComment ?? '').length} max={FIRST_COMMENT_MAX} tone={tone((post.firstComment ?? '').length, null, FIRST_COMMENT_MAX)} />
              </div>
              <textarea
                id={`${id}-comment`}
                rows={2}
                value={post.firstComment ?? ''}
                placeholder={translate('finish.editor.commentPlaceholder')}
                onChange={(e) => change({ ...post, firstComment: e.target.value })}
              />
            </div>
          ) : null}
          {namesOpen ? (
            <div className="pte-field">
              <div className="pte-label-row">
                <span className="pte-label">{translate('finish.editor.collaborators')}</span>
                <Counter value={names.length} max={COLLABORATOR_MAX} tone={tone(names.length, null, COLLABORATOR_MAX)} />
              </div>
              <div className="pte-chips">
                {names.map((name, i) => (
                  <span key={name} className={`pte-chip${isValidUsername(name) ? '' : ' invalid'}`}>
                    @{name}
                    <button type="button" aria-label={translate('finish.editor.removeName', { name })} onClick={() => change(removeCollaborator(post, i))}>
                      ×
                    </button>
                  </span>
                ))}
                {names.length < COLLABORATOR_MAX ? (
                  <input
                    className="pte-chip-input"
                    value={nameText}
                    autoCapitalize="off"
                    autoCorrect="off"
                    spellCheck={false}
                    placeholder={translate(names.length === 0 ? 'finish.editor.usernamePlaceholder' : 'common.add')}
                    onChange={(e) => {
                      setNameText(e.target.value);
                      setNameError('');
                    }}
                    onKeyDown={onNameKey}
                    onBlur={() => takeNames(nameText)}
                  />
                ) : null}
              </div>
              {nameError ? (
                <p className="pte-error" role="alert">
                  {nameError}
                </p>
              ) : null}
              <p className="pte-note">{translate('finish.editor.collaboratorsNote')}</p>
            </div>
          ) : null}
          {!commentOpen || !namesOpen ? (
            <div className="pte-links">
              {!commentOpen ? (
                <button type="button" className="btn xs pte-link" onClick={() => setCommentOpen(true)}>
                  {translate('finish.editor.addFirstComment')}
                </button>
              ) : null}
              {!namesOpen ? (
                <button type="button" className="btn xs pte-link" onClick={() => setNamesOpen(true)}>
                  {translate('finish.editor.addCollaborators')}
                </button>
              ) : null}
            </div>
          ) : null}
        </>
      )}

      {showsAltText(pages, format) ? (
        <div className="pte-field pte-alt">
          <button type="button" className="pte-alt-toggle" aria-expanded={altOpen} onClick={() => setAltOpen(!altOpen)}>
            <span>{translate('finish.editor.altText')}</span>
            <span className={`pte-alt-state${conflict ? ' tone-warn' : ''}`}>
              {translate(altValue.trim() ? 'finish.editor.altWritten' : conflict ? 'finish.editor.altNeedsOne' : 'finish.editor.altFor')}
            </span>
          </button>
          {altOpen ? (
            <>
              <textarea
                aria-label={translate('finish.editor.altLabel')}
                rows={compact ? 2 : 3}
                maxLength={ALT_TYPED_MAX}
                value={altValue}
                placeholder={translate(carousel ? 'finish.editor.altPlaceholderMany' : 'finish.editor.altPlaceholderOne')}
                onChange={(e) => change(withPostAltText(post, e.target.value))}
              />
              <div className="pte-label-row">
                <p className="pte-note">{translate(carousel ? 'finish.editor.altNoteCarousel' : 'finish.editor.altNoteOne')}</p>
                <Counter value={altValue.trim().length} max={ALT_TEXT_MAX} tone={tone(altValue.trim().length, null, ALT_TEXT_MAX)} />
              </div>
              {altStart ? (
                <div className="pte-conflict">
                  <p>{translate('finish.editor.altConflict')}</p>
                  <button type="button" className="btn xs" onClick={() => change(withPostAltText(post, altStart.text))}>
                    {translate('finish.editor.altStartFrom', { n: altStart.n })}
                  </button>
                </div>
              ) : null}
            </>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

interface SuggestionPanelProps {
  suggestion: CaptionSuggestion;
  story: boolean;
  ownComment: boolean;
  onEdit(s: CaptionSuggestion): void;
  onUse(s: CaptionSuggestion): void;
  onAgain(): void;
  onClose(): void;
}

function SuggestionPanel({ suggestion, story, ownComment, onEdit, onUse, onAgain, onClose }: SuggestionPanelProps) {
  return (
    <section className="pte-suggestion" aria-label={translate('finish.editor.suggestionLabel')}>
      <header>
        <strong>{translate('finish.editor.suggestion')}</strong>
        <span className="pte-note">{translate('finish.editor.suggestionSource')}</span>
      </header>
      {suggestion.caption ? (
        <textarea
          aria-label={translate('finish.editor.suggestedCaption')}
          rows={5}
          value={suggestion.caption}
          onChange={(e) => onEdit({ ...suggestion, caption: e.target.value })}
        />
      ) : (
        <p className="pte-note">{translate('finish.editor.onlyHashtags')}</p>
      )}
      {suggestion.hashtags.length > 0 ? (
        <div className="pte-chips">
          {suggestion.hashtags.map((tag, i) => (
            <span key={tag} className="pte-chip">
              #{tag}
              <button
                type="button"
                aria-label={translate('finish.editor.removeTagFromSuggestion', { tag })}
                onClick={() => onEdit({ ...suggestion, hashtags: suggestion.hashtags.filter((_, j) => j !== i) })}
              >
                ×
              </button>
            </span>
          ))}
        </div>
      ) : null}
      {!story && suggestion.firstComment ? (
        <div className="pte-suggested-comment">
          <span className="pte-label">{translate('finish.editor.firstComment')}</span>
          <p>{suggestion.firstComment}</p>
          {ownComment ? <p className="pte-note">{translate('finish.editor.ownCommentKept')}</p> : null}
        </div>
      ) : null}
      <div className="btn-row">
        <button type="button" className="btn sm primary" onClick={() => onUse(suggestion)}>
          {translate('finish.editor.useSuggestion')}
        </button>
        <button type="button" className="btn sm" onClick={onAgain}>
          {translate('finish.editor.newSuggestion')}
        </button>
        <button type="button" className="btn sm" onClick={onClose}>
          {translate('common.close')}
        </button>
      </div>
    </section>
  );
}
