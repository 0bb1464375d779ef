// Whether the web view draws in software is the native side's to say (the
// boot facts); the styles drop effects that would be drawn again every frame.
export function rendersInSoftware(boot: unknown): boolean {
  return typeof boot === 'object' && boot !== null && (boot as { softwareRendering?: unknown }).softwareRendering === true;
}

/** Marks the document `data-render="software"` when the boot facts say so. */
export function markRendering(root: HTMLElement, boot: unknown = (globalThis as { __PIXMORA_BOOT__?: unknown }).__PIXMORA_BOOT__): void {
  if (rendersInSoftware(boot)) root.dataset.render = 'software';
}
