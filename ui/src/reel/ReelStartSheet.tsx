// The dialog that makes a new reel: from a carousel, from a video with text on
// top, or from one photo and a heading.
import { useEffect, useRef, useState } from 'react';
import { translate } from '../i18n';
import { convertFileSrc, dialog } from '../ipc';
import { importImage, listLocalProjects, openProjectFile } from '../ipc/commands';
import type { LocalProjectSummary } from '../ipc/types';
import { effectivePages } from '../carousel/work';
import { isImagePath, parseDesignDocument, type DesignDocument } from '../project';
import { guardDesignSwitch } from '../project/unsaved';
import { useStore } from '../store';
import { handoffStore } from '../clipvaneHandoff/store';
import type { SlotImage } from '../textLayout';
import { DEFAULT_REEL_TEMPLATE, REEL_TEMPLATE_IDS, hookReel, reelPageFromTemplate, reelTemplateFields, reelTemplateName, videoReel, type RoleTexts } from './builders';
import { registerDropHandler } from './drops';
import { reelErrorText } from './exportUtils';
import { isReelDocument } from './model';
import { documentFromCarouselWork, makeReelFromCarousel, openReelDocument } from './open';
import { createMediaResolver, importMediaFiles, isVideoPath, pickVideoFile, probeReelClip } from './reelMedia';
import { pageThumbnail } from './reelThumbs';
import { HEADING_MAX, PREVIEW_DELAY_MS, VIDEO_TEXT_MAX, canCreatePhoto, carouselChoices, hookTexts, type CarouselChoice } from './startRules';
import './reel.css';

export type StartStep = 'choose' | 'carousel' | 'video' | 'photo';

interface ChosenVideo {
  assetId: string;
  path: string;
  name: string;
  duration: number;
  poster: SlotImage;
}

const IMAGE_EXTENSIONS = ['jpg', 'jpeg', 'png', 'webp', 'heic', 'heif', 'tiff', 'tif', 'avif'];
const fileName = (path: string) => path.slice(path.lastIndexOf('/') + 1);

function openDesign(): DesignDocument | null {
  const s = useStore.getState();
  if (!s.projectJson || s.view === 'reel') return null;
  try {
    return parseDesignDocument(s.projectJson, s.editor?.originalPath ?? '');
  } catch {
    return null;
  }
}

export function ReelStartSheet({ onClose, initialVideo = null, initialStep }: { onClose: () => void; initialVideo?: string | null; initialStep?: StartStep }) {
  const [step, setStepState] = useState<StartStep>(initialVideo ? 'video' : (initialStep ?? 'choose'));
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [video, setVideo] = useState<ChosenVideo | null>(null);
  const [photo, setPhoto] = useState<SlotImage | null>(null);
  const [templateId, setTemplateId] = useState(DEFAULT_REEL_TEMPLATE);
  const [texts, setTexts] = useState<RoleTexts>({});
  const [heading, setHeading] = useState('');
  const [previews, setPreviews] = useState<Record<string, string>>({});
  const [projects, setProjects] = useState<LocalProjectSummary[]>([]);
  const [open] = useState(openDesign);
  const stepRef = useRef(step);
  stepRef.current = step;
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const firstField = useRef<HTMLInputElement>(null);

  const setStep = (next: StartStep) => {
    setError(null);
    setStepState(next);
  };

  const close = () => {
    if (!busyRef.current) onClose();
  };

  const work = useStore((s) => s.work);
  const workPages = effectivePages(work).filter((p) => p.trim() !== '').length;
  const choices: CarouselChoice[] = carouselChoices({ name: work.name, pages: workPages }, open, projects);

  useEffect(() => {
    if (step !== 'carousel') return;
    listLocalProjects().then(setProjects, () => setProjects([]));
  }, [step]);

  // Busy work runs one at a time; its error shows above the content.
  const withBusy = async (text: string, work: () => Promise<void>) => {
    setBusy(text);
    setError(null);
    try {
      await work();
    } catch (err) {
      setError(reelErrorText(err));
    } finally {
      setBusy(null);
    }
  };

  const readVideo = (path: string) =>
    withBusy(translate('reel.start.readingVideo'), async () => {
      const [entry] = await importMediaFiles([path]);
      if (!entry) throw new Error('mediaErr.unsupported');
      const resolver = createMediaResolver((id) => (id === entry.id ? entry.path : null));
      try {
        const source = await resolver.resolve({ assetId: entry.id, kind: 'video' });
        const probe = await probeReelClip(source, { name: entry.name, frames: 2 });
        setVideo({
          assetId: entry.id,
          path: entry.path,
          name: entry.name,
          duration: probe.duration,
          poster: { src: probe.poster, width: probe.posterSize.width, height: probe.posterSize.height, name: entry.name },
        });
        setTexts({});
      } finally {
        resolver.release();
      }
    });

  const readPhoto = (path: string) =>
    withBusy(translate('reel.start.readingImage'), async () => {
      await importMediaFiles([path]);
      const prepared = await importImage(path);
      setPhoto({ src: convertFileSrc(prepared.previewPath), width: prepared.previewWidth, height: prepared.previewHeight, name: fileName(path) });
    });

  const readPhotoRef = useRef(readPhoto);
  readPhotoRef.current = readPhoto;
  const readVideoRef = useRef(readVideo);
  readVideoRef.current = readVideo;

  useEffect(() => {
    if (initialVideo) void readVideoRef.current(initialVideo);
  }, [initialVideo]);

  // Drops while the sheet is open: a video always, an image in the photo step.
  useEffect(
    () =>
      registerDropHandler((paths) => {
        if (busyRef.current) return false;
        const film = paths.find(isVideoPath);
        if (film) {
          setStep('video');
          void readVideoRef.current(film);
          return true;
        }
        const image = paths.find(isImagePath);
        if (image && stepRef.current === 'photo') {
          void readPhotoRef.current(image);
          return true;
        }
        return false;
      }),
    [],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      if (!busyRef.current) onClose();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onClose]);

  // Template previews follow the texts, the step and the picture after a short pause.
  useEffect(() => {
    const picture = step === 'video' ? video?.poster : step === 'photo' ? (photo ?? undefined) : undefined;
    if (!picture) return;
    let cancelled = false;
    const timer = setTimeout(() => {
      void (async () => {
        const order = [templateId, ...REEL_TEMPLATE_IDS.filter((id) => id !== templateId)];
        for (const id of order) {
          if (cancelled) return;
          try {
            const given = step === 'photo' ? hookTexts(id, heading) : texts;
            const page = reelPageFromTemplate(id, given, picture);
            const jpeg = await pageThumbnail(page.canvas, page.doc, id === templateId ? 400 : 200);
            if (!cancelled) setPreviews((p) => ({ ...p, [id]: jpeg }));
          } catch {
            // No preview for this template.
          }
        }
      })();
    }, PREVIEW_DELAY_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [step, video, photo, texts, heading, templateId]);

  useEffect(() => {
    firstField.current?.focus();
  }, [video, photo, templateId]);

  const makeFrom = (choice: CarouselChoice) =>
    withBusy(translate('reel.start.making'), async () => {
      let doc: DesignDocument | null = null;
      if (choice.kind === 'work') doc = documentFromCarouselWork();
      else if (choice.kind === 'open') doc = open;
      else {
        setBusy(translate('reel.start.openingCarousel'));
        try {
          doc = parseDesignDocument(await openProjectFile(choice.summary.path), choice.summary.title);
        } catch {
          doc = null;
        }
        setBusy(translate('reel.start.making'));
      }
      if (!doc || isReelDocument(doc) || doc.pages.length === 0) throw new Error(translate('reel.start.carouselUnreadable'));
      if (await makeReelFromCarousel(doc)) onClose();
    });

  const createVideo = () =>
    withBusy(translate('reel.start.making'), async () => {
      if (!video || !(await guardDesignSwitch())) return;
      openReelDocument(videoReel({ templateId, video: { assetId: video.assetId, path: video.path, name: video.name, duration: video.duration }, texts, poster: video.poster }));
      onClose();
    });

  const createPhoto = () =>
    withBusy(translate('reel.start.making'), async () => {
      if (!canCreatePhoto(heading) || !(await guardDesignSwitch())) return;
      openReelDocument(hookReel({ photo: photo ?? undefined, line: heading, templateId }));
      onClose();
    });

  const choosePhoto = async () => {
    const picked = await dialog
      .open({ multiple: false, filters: [{ name: translate('reel.start.imageFilter'), extensions: IMAGE_EXTENSIONS }] })
      .catch(() => null);
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (path) void readPhoto(path);
  };

  const templates = (
    <div className="reel-start-templates" role="radiogroup" aria-label={translate('reel.start.textOnFilm')}>
      {REEL_TEMPLATE_IDS.map((id) => (
        <label key={id} className={`reel-start-template${id === templateId ? ' on' : ''}`}>
          <input type="radio" name="reel-template" value={id} checked={id === templateId} onChange={() => setTemplateId(id)} />
          {previews[id] ? <img src={previews[id]} alt="" /> : <span className="reel-still-empty" />}
          <span>{reelTemplateName(id)}</span>
        </label>
      ))}
    </div>
  );

  const heads: Record<StartStep, [string, string]> = {
    choose: ['reel.start.chooseTitle', 'reel.start.chooseLead'],
    carousel: ['reel.start.carouselTitle', 'reel.start.carouselLead'],
    video: ['reel.start.videoTitle', 'reel.start.videoLead'],
    photo: ['reel.start.photoTitle', 'reel.start.photoLead'],
  };

  let content;
  if (step === 'choose') {
    content = (
      <div className="reel-start-options">
        {(['carousel', 'video', 'photo'] as const).map((s) => (
          <button key={s} type="button" className="reel-start-option" data-step={s} onClick={() => setStep(s)}>
            <strong>{translate(`reel.start.${s}Title`)}</strong>
            <span>{translate(`reel.start.${s}Option`)}</span>
          </button>
        ))}
      </div>
    );
  } else if (step === 'carousel') {
    content =
      choices.length === 0 ? (
        <p className="reel-hint">{translate('reel.start.empty')}</p>
      ) : (
        <div className="reel-start-options">
          {choices.map((c) => {
            const pages = (n: number) => translate(n === 1 ? 'reel.start.pageOne' : 'reel.start.pageMany', { n });
            const [name, detail, key] =
              c.kind === 'work'
                ? [c.name.trim() || translate('reel.start.workText'), `${pages(c.pages)} · Design`, 'work']
                : c.kind === 'open'
                  ? [c.title, `${pages(c.pages)} · ${translate('reel.start.openDesign')}`, 'open']
                  : [c.summary.title, pages(c.summary.pageCount), c.summary.path];
            return (
              <button key={key} type="button" className="reel-start-item" data-choice={c.kind} disabled={!!busy} onClick={() => void makeFrom(c)}>
                <strong>{name}</strong>
                <span>{detail}</span>
              </button>
            );
          })}
        </div>
      );
  } else if (step === 'video') {
    content = !video ? (
      <div className="reel-start-drop">
        <strong>{translate('reel.start.dropVideo')}</strong>
        <span>{translate('reel.start.videoFormats')}</span>
        <button
          type="button"
          className="btn sm"
          disabled={!!busy}
          onClick={() => {
            void pickVideoFile().then((path) => {
              if (path) void readVideo(path);
            });
          }}
        >
          {translate('reel.start.chooseVideo')}
        </button>
      </div>
    ) : (
      <>
        <div className="reel-start-compose">
          <div className="reel-start-preview">
            <img src={previews[templateId] ?? video.poster.src} alt="" />
          </div>
          <div className="reel-start-fields">
            <strong>{translate('reel.start.textOnFilm')}</strong>
            {templates}
            {reelTemplateFields(templateId).map((field, i) => (
              <label key={`${templateId}-${field.role}`}>
                <span>{field.label}</span>
                <input
                  ref={i === 0 ? firstField : undefined}
                  type="text"
                  maxLength={VIDEO_TEXT_MAX}
                  value={texts[field.role] ?? ''}
                  onChange={(e) => {
                    const value = e.target.value;
                    setTexts((t) => ({ ...t, [field.role]: value }));
                  }}
                />
              </label>
            ))}
            <p className="reel-hint">
              {translate('reel.start.alreadyDone')}{' '}
              <button
                type="button"
                className="link"
                onClick={() => {
                  onClose();
                  handoffStore.getState().openIncoming({ path: video.path, source: 'drop', trusted: true });
                }}
              >
                {translate('reel.start.coverOnly')}
              </button>
            </p>
            <span className="mono">{video.name}</span>
          </div>
        </div>
        <div className="modal-actions">
          <button type="button" className="btn" disabled={!!busy} onClick={() => setVideo(null)}>
            {translate('reel.start.changeVideo')}
          </button>
          <button type="button" className="btn primary reel-start-create" disabled={!!busy} onClick={() => void createVideo()}>
            {translate('reel.start.create')}
          </button>
        </div>
      </>
    );
  } else {
    content = !photo ? (
      <div className="reel-start-drop">
        <strong>{translate('reel.start.chooseImageTitle')}</strong>
        <span>{translate('reel.start.imageFormats')}</span>
        <button type="button" className="btn sm" disabled={!!busy} onClick={() => void choosePhoto()}>
          {translate('reel.start.chooseImage')}
        </button>
      </div>
    ) : (
      <>
        <div className="reel-start-compose">
          <div className="reel-start-preview">
            <img src={previews[templateId] ?? photo.src} alt="" />
          </div>
          <div className="reel-start-fields">
            <label>
              <span>{translate('reel.heading')}</span>
              <input
                ref={firstField}
                type="text"
                className="reel-start-heading"
                maxLength={HEADING_MAX}
                placeholder={translate('reel.start.headingPlaceholder')}
                value={heading}
                onChange={(e) => setHeading(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' && canCreatePhoto(heading) && !busy) void createPhoto();
                }}
              />
            </label>
            {templates}
          </div>
        </div>
        <div className="modal-actions">
          <button type="button" className="btn" disabled={!!busy} onClick={() => void choosePhoto()}>
            {translate('reel.start.changeImage')}
          </button>
          <button type="button" className="btn primary reel-start-create" disabled={!!busy || !canCreatePhoto(heading)} onClick={() => void createPhoto()}>
            {translate('reel.start.create')}
          </button>
        </div>
      </>
    );
  }

  const [titleKey, leadKey] = heads[step];
  return (
    <div
      className="modal-overlay reel-start-overlay"
      data-step={step}
      onPointerDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <div className="modal-card reel-start" role="dialog" aria-modal="true" aria-label={translate(titleKey)}>
        <div className="reel-start-head">
          {step !== 'choose' ? (
            <button type="button" className="btn sm" disabled={!!busy} onClick={() => setStep('choose')}>
              {translate('common.back')}
            </button>
          ) : null}
          <span className="grow" />
          <button type="button" className="btn sm" aria-label={translate('common.close')} disabled={!!busy} onClick={onClose}>
            ✕
          </button>
        </div>
        <h3>{translate(titleKey)}</h3>
        <p className="reel-hint">{translate(leadKey)}</p>
        {error ? (
          <p className="reel-start-error" role="alert">
            {error}
          </p>
        ) : null}
        {busy ? (
          <div className="reel-start-busy" role="status">
            <div className="spinner" />
            <span>{busy}</span>
          </div>
        ) : null}
        {content}
      </div>
    </div>
  );
}
