// The cloud path as the page runs it: Quarn AI on Kestro for the text, the
// person's media library and workspace media for the photos, the tool context
// for building and opening. Loaded with the first cloud run.
import { createAppContext } from '../appContext';
import { importKestroMedia, listKestroMedia } from '../library/mediaLibrary';
import { ksAiCarousel } from './engines';
import { createCarouselFromIdea } from './ideaCarousel';
import type { NormalizedIdea } from './logic';
import type { CloudCarousel, CloudHooks } from './store';

export const KESTRO_SEARCH_LIMIT = 4;

export async function createFromIdeaInPage(idea: NormalizedIdea, hooks: CloudHooks): Promise<CloudCarousel> {
  const workspace = hooks.workspace;
  return createCarouselFromIdea(idea, {
    aiCarousel: (request) => ksAiCarousel(workspace, request),
    ...(workspace
      ? { searchKestro: async (hint: string) => (await listKestroMedia(workspace, { kind: 'image', q: hint, limit: KESTRO_SEARCH_LIMIT })).items }
      : {}),
    importKestro: (items) => importKestroMedia(workspace, items),
    context: createAppContext(),
    onStep: hooks.onStep,
    isCancelled: hooks.isCancelled,
  });
}
