// Interim reel editor view; the reels subsystem's ReelView replaces it.
export default function ReelView() {
  return <section className="destination-scroll" data-interim-view="reel" />;
}
