// The reel tools: carousel_to_reel (a 9:16 reel from the open carousel),
// set_reel (timing, motion, music, layout; one undo step) and export_reel (the
// MP4 and its cover into the export folder).
import type { AppContext } from '../../appContext';
import { translate } from '../../i18n';
import { activeBrandProfile, type BrandProfiles } from '../../library/brandProfiles';
import type { DesignDocument, DesignPage } from '../../project';
import { carouselToReel } from '../../reel/builders';
import { checkReel, type ReelIssue } from '../../reel/check';
import { carouselPostToReelPost } from '../../reel/edits';
import {
  defaultTransition,
  isHexColor,
  isReelDocument,
  normalizeReelSettings,
  pageMotionOf,
  patchReelSettings,
  round3,
  type MotionPreset,
  type PageMotion,
  type ReelAudio,
  type ReelLayout,
  type SceneTransition,
  type TransitionType,
} from '../../reel/model';
import { buildReelTimeline } from '../../reel/timeline';
import type { ToolDefinition, ToolImage } from '../registry';
import { ADDITIVE_EDIT, anyOf, array, boolean, enumOf, IDEMPOTENT_EDIT, integer, number, object, string } from '../schema';
import { editResult, MAX_PAGE } from '../shared';
import { ToolError } from '../toolError';

const two = (n: number) => Math.round(n * 100) / 100;

// ---------------------------------------------------------------- the reel report

// What an agent should do about each check; a code without a hint reads the check's own message.
export const REEL_HINTS: Record<string, string> = {
  'not-reel': 'Not a reel yet: call carousel_to_reel first.',
  'no-pages': 'The reel has no pages.',
  'too-long': 'Longer than its maxDuration: shorten scene durations with set_reel or remove pages.',
  'too-short': 'The reel is shorter than 1 s: lengthen a scene with set_reel.',
  'video-trim': "A video clip's trim is reversed or past its end.",
  'video-slot': 'A video points at a photo slot the page does not have.',
  'video-count': 'More than 4 videos on a page; only 4 are drawn.',
  'video-short': 'A clip is shorter than its trim; its end was pulled back.',
  'video-freeze': 'A clip is shorter than its scene; its last frame holds.',
  'page-canvas': 'A page could not be read.',
  'size-unsupported': 'This size/frame rate cannot be encoded; use 1080×1920 at 30 fps.',
  'small-text': "Text is small in the 9:16 frame: try layout 'full', or shorten the copy.",
};

export const issueHint = (issue: ReelIssue) => REEL_HINTS[issue.code] ?? issue.message;

export function reelReport(document: DesignDocument) {
  const timeline = buildReelTimeline(document);
  return {
    duration: two(timeline.duration),
    fps: timeline.fps,
    size: { width: timeline.width, height: timeline.height },
    settings: normalizeReelSettings(document.reel) ?? null,
    scenes: timeline.scenes.map((scene, i) => {
      const page = document.pages[scene.index];
      return {
        page: scene.index + 1,
        pageId: scene.pageId,
        name: page.name,
        start: round3(scene.start),
        duration: two(scene.duration),
        automatic: scene.automatic,
        transition: i === 0 ? null : { ...scene.transition, duration: two(scene.transition.duration) },
        preset: pageMotionOf(page).preset ?? 'calm',
      };
    }),
    issues: checkReel(document).map((issue) => ({ level: issue.level, code: issue.code, hint: issueHint(issue), appMessage: issue.message })),
  };
}

// ---------------------------------------------------------------- shared arguments

const LAYOUTS = ['card', 'full'];
const TRANSITIONS = ['cut', 'crossfade', 'slide'];
const PRESETS = ['calm', 'soft', 'text', 'still'];

const layout = () =>
  enumOf(LAYOUTS, "card (default): each 4:5 page as a card on a blurred photo or brand background, no reflow; full: 9:16 with text kept in the safe zone.");
const background = () =>
  string('Behind cards: blur (the page\'s photo blurred), brand (the brand colour) or a #rrggbb colour.', { pattern: '^(blur|brand|#[0-9a-fA-F]{6})$' });
const transition = () => enumOf(TRANSITIONS, 'How a scene comes in: cut, crossfade or slide.');
const preset = () =>
  enumOf(PRESETS, 'Motion: calm (slow Ken Burns, text rises in; default), soft (text fades in), text (heading word by word), still (nothing moves).');
const music = () =>
  object(
    {
      mediaAssetId: string("A media-bank video whose soundtrack becomes the music (list_media with kind 'video').", { minLength: 1, maxLength: 120 }),
      start: number('Where in the sound to start, in seconds (default 0).', { minimum: 0, maximum: 3600 }),
      gain: number('Volume, 0–2 (default 1).', { minimum: 0, maximum: 2 }),
      fadeIn: number('Fade-in in seconds (default 0).', { minimum: 0, maximum: 10 }),
      fadeOut: number('Fade-out in seconds (default 1.5).', { minimum: 0, maximum: 10 }),
    },
    {
      required: ['mediaAssetId'],
      description:
        "Music from the person's own file: Instagram's licensed music cannot be added through the API.",
    },
  );

interface MusicArgument {
  mediaAssetId: string;
  start?: number;
  gain?: number;
  fadeIn?: number;
  fadeOut?: number;
}

/** The reel audio for a music argument, from a media-bank file with sound. */
export function resolveMusic(context: AppContext, given: MusicArgument): ReelAudio {
  const entry = context.data.mediaLibrary().find((e) => e.id === given.mediaAssetId);
  if (!entry) {
    throw new ToolError(`No media-bank file has id "${given.mediaAssetId}". Use list_media, or import_media for a file the person named.`);
  }
  // A sound file carries sound as well as a film does.
  if (entry.kind === 'image') {
    throw new ToolError(
      `"${entry.name}" is a photo, so it has no sound. Music comes from a video's soundtrack: pass a media-bank video (list_media with kind 'video'), or leave music out.`,
    );
  }
  return {
    assetId: entry.id,
    name: entry.name,
    path: entry.path,
    start: given.start ?? 0,
    gain: given.gain ?? 1,
    fadeIn: given.fadeIn ?? 0,
    fadeOut: given.fadeOut ?? 1.5,
  };
}

// ---------------------------------------------------------------- carousel_to_reel

export const REEL_FRAMES_SHOWN = 8;
const FRAME_EDGE = 540;
const FRAME_SHEET_WIDTH = 1400;

/** Where each of the first eight scenes is shown: 60 % into it, to a tenth of a second. */
export function previewTimes(document: DesignDocument): number[] {
  return buildReelTimeline(document)
    .scenes.slice(0, REEL_FRAMES_SHOWN)
    .map((s) => Math.round((s.start + 0.6 * s.duration) * 10) / 10);
}

async function framesPreview(context: AppContext, document: DesignDocument): Promise<ToolImage[]> {
  const times = previewTimes(document);
  if (times.length === 0) return [];
  const frames = await context.render.reelFrames(document, times, { maxEdge: FRAME_EDGE });
  if (frames.length === 0) return [];
  const image = frames.length === 1 ? frames[0] : await context.render.contactSheet(frames, times.map((t) => `${t.toFixed(1)} s`), { maxWidth: FRAME_SHEET_WIDTH });
  return [{ data: image.data, mimeType: image.mimeType as ToolImage['mimeType'] }];
}

function brandColourOf(context: AppContext, document: DesignDocument): string | undefined {
  let kit: BrandProfiles;
  try {
    kit = context.data.brandKit();
  } catch {
    return undefined;
  }
  const profile = kit.profiles.find((p) => p.id === document.brandProfileId) ?? activeBrandProfile(kit);
  return profile?.palettes[0]?.colors.find((c) => isHexColor(c));
}

export const carouselToReelTool: ToolDefinition = {
  name: 'carousel_to_reel',
  title: 'Make a reel from the carousel',
  description:
    'Makes a new 9:16 reel from the open carousel and opens it in Pixmora (the carousel is saved first and stays as it is). Each page becomes a scene timed by its reading time (1.2 s + words / 3.5, 2.5–7 s), within maxDuration. The caption, hashtags and first comment carry over; alt texts do not. Answers the reel report and a sheet of frames; adjust with set_reel, save the MP4 with export_reel.',
  inputSchema: object({
    layout: layout(),
    background: background(),
    transition: transition(),
    preset: preset(),
    maxDuration: number('Longest film in seconds (default 60).', { minimum: 5, maximum: 90 }),
    music: music(),
    title: string('Title of the reel (default "<carousel title> – Reel").', { maxLength: 120 }),
  }),
  annotations: { ...ADDITIVE_EDIT, title: 'Make a reel from the carousel' },
  async run(args, context) {
    const live = await context.editor.ensure();
    const source = live.document();
    if (isReelDocument(source)) throw new ToolError('The open design is already a reel. Change it with set_reel.');
    const brandColor = brandColourOf(context, source);
    const audio = args.music ? resolveMusic(context, args.music as MusicArgument) : undefined;
    const title = (args.title as string | undefined)?.trim();
    const reel = carouselToReel(source, {
      layout: args.layout as ReelLayout | undefined,
      background: args.background as string | undefined,
      transition: args.transition as TransitionType | undefined,
      preset: args.preset as MotionPreset | undefined,
      maxDuration: args.maxDuration as number | undefined,
      ...(brandColor ? { brandColor } : {}),
      ...(audio ? { audio } : {}),
      ...(title ? { title } : {}),
      makeId: () => context.createId(),
    });
    const social = source.social ? carouselPostToReelPost(source.social) : undefined;
    if (social) reel.social = social;
    await context.editor.open(reel);
    const images = await framesPreview(context, reel);
    return {
      result: {
        designId: reel.id,
        title: reel.title,
        sourceDesignId: source.id,
        reel: reelReport(reel),
        next: 'The reel is open in Pixmora. Check the frames; adjust with set_reel; render_preview with times shows any moment; export_reel saves the MP4.',
      },
      ...(images.length > 0 ? { images } : {}),
    };
  },
};

// ---------------------------------------------------------------- set_reel

export const NOT_A_REEL = 'The open design is not a reel. Make one with carousel_to_reel first.';
export const SCENE_ONE_TRANSITION = 'Scene 1 has no incoming transition. Set transitions from page 2 on.';

interface SceneArgument {
  page: number;
  duration?: number | 'auto';
  transition?: TransitionType;
  transitionDuration?: number;
  direction?: 'left' | 'up';
  preset?: MotionPreset;
}

/** One scene entry applied to its page's motion. */
export function sceneMotion(page: DesignPage, index: number, entry: SceneArgument): PageMotion {
  const motion: PageMotion = { ...pageMotionOf(page) };
  if (entry.duration === 'auto') delete motion.duration;
  else if (entry.duration !== undefined) motion.duration = round3(entry.duration);
  if (entry.transition !== undefined || entry.transitionDuration !== undefined || entry.direction !== undefined) {
    if (index === 0) throw new ToolError(SCENE_ONE_TRANSITION);
    const base: SceneTransition = entry.transition ? defaultTransition(entry.transition) : (motion.transition ?? defaultTransition('crossfade'));
    motion.transition = {
      ...base,
      ...(entry.transitionDuration !== undefined ? { duration: round3(entry.transitionDuration) } : {}),
      ...(entry.direction !== undefined ? { direction: entry.direction } : {}),
    };
  }
  if (entry.preset !== undefined) motion.preset = entry.preset;
  return motion;
}

export const setReel: ToolDefinition = {
  name: 'set_reel',
  title: 'Change reel timing, motion, music and layout',
  description:
    "Changes the open reel: layout, background, brand colour, music (the soundtrack of a media-bank video; removeMusic takes it out, music wins when both are given), cover time, maxDuration, and per scene its duration (seconds or 'auto' for reading time), incoming transition (from page 2 on), transition length, slide direction and motion preset. The whole change is one undo step. Answers the reel report with its issues.",
  inputSchema: object(
    {
      layout: layout(),
      background: background(),
      brandColor: string('The brand colour behind cards, #rrggbb.', { pattern: '^#[0-9a-fA-F]{6}$' }),
      music: music(),
      removeMusic: boolean('Take the music out.'),
      coverTime: number('Second of the reel that becomes the cover.', { minimum: 0, maximum: 90 }),
      maxDuration: number('Longest film in seconds.', { minimum: 5, maximum: 90 }),
      scenes: array(
        object(
          {
            page: integer('The scene\'s page, 1-based.', { minimum: 1, maximum: MAX_PAGE }),
            duration: anyOf(
              [number('Seconds.', { minimum: 0.5, maximum: 90 }), enumOf(['auto'], 'Reading time.')],
              "Seconds on screen, or 'auto' for the reading time.",
            ),
            transition: transition(),
            transitionDuration: number('Transition length in seconds.', { minimum: 0, maximum: 1.5 }),
            direction: enumOf(['left', 'up'], 'Slide direction.'),
            preset: preset(),
          },
          { required: ['page'], minProperties: 2, description: 'A scene to change.' },
        ),
        'Scenes to change.',
        { maxItems: 200 },
      ),
    },
    { minProperties: 1 },
  ),
  annotations: { ...IDEMPOTENT_EDIT, title: 'Change reel timing, motion, music and layout' },
  async run(args, context) {
    return editResult(context, async (live, before) => {
      const audio = args.music ? resolveMusic(context, args.music as MusicArgument) : undefined;
      if (!isReelDocument(before)) throw new ToolError(NOT_A_REEL);
      const patch: Record<string, unknown> = {};
      for (const key of ['layout', 'background', 'brandColor', 'maxDuration', 'coverTime']) if (args[key] !== undefined) patch[key] = args[key];
      if (args.removeMusic === true) patch.audio = undefined;
      if (audio) patch.audio = audio;
      let next = patchReelSettings(before, patch);
      const scenes = (args.scenes as SceneArgument[] | undefined) ?? [];
      if (scenes.length > 0) {
        const pages = [...next.pages];
        for (const entry of scenes) {
          const index = entry.page - 1;
          if (!pages[index]) throw new ToolError(`The reel has ${pages.length} scenes; page ${entry.page} does not exist.`);
          pages[index] = { ...pages[index], motion: sceneMotion(pages[index], index, entry) };
        }
        next = { ...next, pages };
      }
      const focus = before.pages[live.activePage()]?.id;
      await live.commit(next, { label: 'AI · reel', ...(focus ? { focusPageId: focus } : {}) });
      return { fields: { reel: reelReport(next) }, next: 'Look at moments with render_preview times, then export_reel.', committed: next };
    });
  },
};

// ---------------------------------------------------------------- export_reel

const BASE_NAME_UNITS = 60;

/** A file base name from a title: unsafe runs become "-", at most 60 units, else the fallback. */
export function fileBaseName(title: string, fallback: string, collapseSpace = false): string {
  // eslint-disable-next-line no-control-regex
  let name = title.normalize('NFC').replace(/[\\/:*?<>|"\u0000-\u001f]+/gu, '-');
  if (collapseSpace) name = name.replace(/\s+/gu, ' ');
  name = name.trim().slice(0, BASE_NAME_UNITS).trim();
  return name === '' ? fallback : name;
}

export const exportReel: ToolDefinition = {
  name: 'export_reel',
  title: 'Save the reel as MP4',
  description:
    'Saves the open reel as an MP4 film (H.264 1080×1920 at 30 fps, about 7 Mbit/s, AAC sound when it has music) and its cover as a JPEG in a new dated folder of Pixmora\'s export folder. It takes about as long as the reel plays. Answers the paths.',
  inputSchema: object({}),
  annotations: { ...ADDITIVE_EDIT, title: 'Save the reel as MP4' },
  async run(_args, context) {
    const live = await context.editor.ensure();
    const document = live.document();
    if (!isReelDocument(document)) {
      throw new ToolError('The open design is not a reel. Make one with carousel_to_reel, or use export_images for still pages.');
    }
    const errors = checkReel(document).filter((i) => i.level === 'error');
    if (errors.length > 0) throw new ToolError(`The reel cannot be exported yet: ${errors.map(issueHint).join(' ')}`);
    const film = await context.render.reelVideo(document);
    const folder = await context.files.exportFolder(document.title);
    const base = fileBaseName(document.title, 'Reel');
    const video = await context.files.writeFile(folder, `${base}.mp4`, film.mp4);
    const cover = await context.files.writeFile(folder, `${base}-omslag.jpg`, film.cover);
    context.ui.toast(translate('system.ai.reelSaved'));
    return {
      result: {
        folder,
        video: video.path,
        cover: cover.path,
        duration: two(film.duration),
        width: film.width,
        height: film.height,
        bytes: video.bytes,
        hasAudio: film.hasAudio,
        appWarnings: film.warnings,
        next: 'Tell the person where the video is, or publish it with publish_to_quarn.',
      },
    };
  },
};

export const reelTools: ToolDefinition[] = [carouselToReelTool, setReel, exportReel];
