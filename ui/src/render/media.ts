// Media of a design read as bytes for reel rendering, by asset id.

export type MediaLookup = (assetId: string) => string | null | undefined | Promise<string | null | undefined>;
export type MediaResolver = (ref: { assetId: string }) => Promise<Blob>;

/** A resolver that finds the asset's file with `lookupPath` and reads it through `toUrl`. */
export function mediaResolver(lookupPath: MediaLookup, toUrl: (path: string) => string, fetchUrl: typeof fetch = (...a) => fetch(...a)): MediaResolver {
  return async ({ assetId }) => {
    const path = await lookupPath(assetId);
    if (!path) throw new Error(`The media file ${assetId} is no longer in the media bank.`);
    let response: Response;
    try {
      response = await fetchUrl(toUrl(path));
    } catch {
      throw new Error(`The media file ${path} could not be read.`);
    }
    if (!response.ok) throw new Error(`The media file ${path} could not be read.`);
    try {
      return await response.blob();
    } catch {
      throw new Error(`The media file ${path} could not be read.`);
    }
  };
}
