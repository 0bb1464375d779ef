// The film tools: open_in_clipvane (the reel or 9:16 design handed to
// Clipvane) and import_video_for_cover (a finished film back for its cover).
import type { AppContext } from '../../appContext';
import { buildHandoffSummary, isClipvaneEligible, type HandoffMode } from '../../clipvaneHandoff/plan';
import type { OpenOutcome } from '../../clipvaneHandoff/run';
import { clampCoverTime, defaultCoverTime, type CoverLook } from '../../filmCover/film';
import { translate } from '../../i18n';
import { REEL_TEMPLATE_IDS } from '../../reel/builders';
import type { ToolDefinition } from '../registry';
import { ADDITIVE_EDIT, enumOf, number, object, string } from '../schema';
import { ToolError } from '../toolError';

// ---------------------------------------------------------------- open_in_clipvane

const AFTER_CLIPVANE = 'When the film is finished in Clipvane, import_video_for_cover makes its cover and gets it ready to publish.';

export const CLIPVANE_MEANINGS: Record<OpenOutcome['method'], string> = {
  placed: 'Clipvane has a new 9:16 project with the film on the timeline and every text layer placed at its time.',
  library: 'Clipvane has a new project with the text layers in its media library; the person adds their footage and drags the layers on top.',
  partial: 'Clipvane stopped part-way while building the project. Everything is in the folder; tell the person what Clipvane said.',
  opened:
    'Clipvane was opened (the film, if any, went into the project that was open). The layers wait in the folder; their file names say when each one shows.',
  missing: 'Clipvane is not installed on this computer. The files are saved in the folder for later.',
};

export function clipvaneNext(method: OpenOutcome['method']): string {
  if (method === 'placed' || method === 'library') return `If the clipvane MCP server is connected, continue there (get_project). ${AFTER_CLIPVANE}`;
  return `Tell the person where the folder is. ${AFTER_CLIPVANE}`;
}

export const openInClipvane: ToolDefinition = {
  name: 'open_in_clipvane',
  title: 'Open the design in Clipvane',
  description:
    "Hands the open reel (or a design of 9:16 pages) to Clipvane, the video editor: in mode 'layers' each page's text becomes a transparent layer timed to its scene (with the reel's one original clip, if any); in mode 'film' the finished reel goes as one MP4. The files and a hand-off record go into a folder under Videos/Pixmora; Clipvane then builds the project, opens, or is missing (the files stay for later). Default mode: layers when any page has text.",
  inputSchema: object({
    mode: enumOf(['layers', 'film'], 'layers (text layers to put over footage) or film (the finished reel).'),
  }),
  annotations: { ...ADDITIVE_EDIT, title: 'Open the design in Clipvane' },
  async run(args, context) {
    const live = await context.editor.ensure();
    const document = live.document();
    if (!isClipvaneEligible(document)) {
      const first = document.pages[0]?.doc;
      const size = first ? `${Math.round(first.w)}×${Math.round(first.h)}` : '?';
      throw new ToolError(
        `Clipvane takes reels and 9:16 designs; this design is ${size}. Make a reel first with carousel_to_reel, then call open_in_clipvane again.`,
      );
    }
    const plan = buildHandoffSummary(document);
    const mode: HandoffMode = (args.mode as HandoffMode | undefined) ?? plan.mode;
    if (mode === 'layers' && plan.layers.length === 0) {
      throw new ToolError(
        plan.canRenderFilm
          ? "No page has text that can become a layer (card scenes or pages without words). Use mode 'film' to send the finished reel."
          : "No page has text that can become a layer. Add text with add_object (type 'text') first.",
      );
    }
    if (mode === 'film' && !plan.canRenderFilm) {
      throw new ToolError("Only a reel can be sent as a finished film. Make one with carousel_to_reel, or use mode 'layers'.");
    }
    const done = await context.clipvane.handoff(document, mode);
    const { outcome } = done;
    context.ui.toast(translate(outcome.method === 'missing' ? 'system.ai.clipvaneSaved' : 'system.ai.clipvaneOpened'));
    const layers = mode === 'layers' ? done.plan.layers.map((l) => ({ file: l.file, scene: l.scene, start: l.start, duration: l.duration, text: l.text })) : [];
    return {
      result: {
        mode,
        folder: done.dir,
        manifest: done.manifestPath,
        layers,
        film: done.filmFile,
        filmKeep: mode === 'layers' ? (done.plan.clip?.keep ?? null) : null,
        clipvane: { method: outcome.method, placedLayers: outcome.placed, detail: outcome.detail ?? null, meaning: CLIPVANE_MEANINGS[outcome.method] },
        leftOut: { pagesWithoutLayer: done.plan.skippedPages, photos: done.plan.droppedPhotos, extraClips: done.plan.droppedClips },
        next: clipvaneNext(outcome.method),
      },
    };
  },
};

// ---------------------------------------------------------------- import_video_for_cover

export const MUSIC_NOTE =
  "Reels published through Kestro (the Instagram API) cannot use Instagram's music library; for trending audio the person saves the film and adds the sound in the Instagram app (the finish sheet's 'Spara för manuell uppladdning').";

export const FILM_EXTENSIONS = /\.(mp4|mov|m4v)$/iu;

// The incoming-film check's refusals as the agent reads them.
const FILM_ERRORS: Record<string, string> = {
  'importErr.place':
    'That film is in a place Pixmora does not open by name (hidden folders, ~/Library, or outside the home folder and removable disks). Ask the person to move it to Videos or Downloads, or to drag it into Pixmora.',
  'importErr.type': 'Only .mp4, .mov and .m4v films are taken.',
  'importErr.missing': 'No film exists at that path. Ask the person for the exact path; do not guess.',
  'importErr.access': 'Pixmora may not read that film where it is (its file permissions). Ask the person to drag it into Pixmora or move it to Downloads.',
  'importErr.size': 'The film is empty or larger than 4 GB.',
};

export function filmFailure(error: unknown): ToolError {
  const message = typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
  const key = message.split(':')[0].trim();
  return new ToolError(FILM_ERRORS[key] ?? `The film could not be read (${message}).`);
}

/** The cover look: none, the given one, else the quiet lower third when there is text. */
export function coverLook(template: string | undefined, text: string): CoverLook {
  if (template === 'none') return null;
  if (template) return template as CoverLook;
  return text ? 'reel-quiet-lower-third' : null;
}

export const importVideoForCover: ToolDefinition = {
  name: 'import_video_for_cover',
  title: 'Take a finished film for a cover and publishing',
  description: `Takes a finished film (for example one exported from Clipvane) the person named, makes its cover at coverTime (default about a tenth in, at most 1 s) with an optional text in one of the reel looks, and opens Pixmora's cover sheet, where the person publishes it. Only a path the person gave you; never guess. This tool never posts. ${MUSIC_NOTE}`,
  inputSchema: object(
    {
      path: string('Absolute path of the film (.mp4, .mov or .m4v) the person named.', { minLength: 2, maxLength: 1024 }),
      coverTime: number('Second of the film that becomes the cover.', { minimum: 0, maximum: 36_000 }),
      coverText: string('A short text on the cover.', { maxLength: 90 }),
      template: enumOf(['none', ...REEL_TEMPLATE_IDS], 'The text look (none for a clean frame).'),
    },
    { required: ['path'] },
  ),
  annotations: { ...ADDITIVE_EDIT, title: 'Take a finished film for a cover and publishing' },
  async run(args, context) {
    const path = (args.path as string).trim();
    if (!path.startsWith('/') && !path.startsWith('file://')) {
      throw new ToolError(
        `"${path}" is not an absolute path. Ask the person for the full path of the film (e.g. /home/name/Videos/Clipvane/Film.mp4); do not guess.`,
      );
    }
    if (!FILM_EXTENSIONS.test(path)) throw new ToolError('Only .mp4, .mov and .m4v films can be published as a Reel. Export the film from Clipvane first.');
    const text = ((args.coverText as string | undefined) ?? '').trim();
    const look = coverLook(args.template as string | undefined, text);
    if (text && !look) {
      throw new ToolError('coverText needs a text look: pass template (e.g. reel-quiet-lower-third), or leave coverText out for a clean frame.');
    }
    let film: Awaited<ReturnType<AppContext['clipvane']['importVideo']>>;
    try {
      film = await context.clipvane.importVideo(path);
    } catch (error) {
      throw filmFailure(error);
    }
    const given = args.coverTime as number | undefined;
    const time = given === undefined ? defaultCoverTime(film.duration) : clampCoverTime(given, film.duration);
    const cover = await context.clipvane.cover({ ...film, time, templateId: look, text });
    await context.clipvane.showCoverSheet({ path: film.path, coverText: text, templateId: look, coverTime: time });
    const inBank = context.data.mediaLibrary().some((e) => e.id === film.assetId);
    const vertical = film.width > 0 && Math.abs(film.width / film.height - 9 / 16) < 0.02;
    return {
      result: {
        film: {
          path: film.path,
          mediaAssetId: inBank ? film.assetId : null,
          name: film.name,
          duration: Math.round(film.duration * 100) / 100,
          width: film.width,
          height: film.height,
          vertical,
        },
        cover: { path: cover.path, time, template: look ?? 'none', text },
        next: `The cover sheet is open in Pixmora. Check the cover image; call again with another coverTime, coverText or template to change it. The person publishes from the sheet ("Publicera som Reel …", then "Skicka till Kestro", with approval in the app); this tool never posts. ${MUSIC_NOTE}`,
      },
      images: [{ data: cover.image.data, mimeType: 'image/jpeg' }],
    };
  },
};

export const filmTools: ToolDefinition[] = [openInClipvane, importVideoForCover];
