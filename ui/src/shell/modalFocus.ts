// Tab and Shift+Tab stay inside the topmost open modal dialog: otherwise focus runs on into the controls behind its
// overlay, where Enter or Space works them unseen. One document-level listener serves every dialog.

/** What the choice of a modal needs to know of one `[aria-modal="true"]` element, in document order. */
export interface ModalLike {
  shown: boolean;
  /** The z-index it is stacked at (its own or its nearest stacked ancestor's); 0 when none. */
  layer: number;
}

/** The index of the topmost open modal: the highest stacked shown one, the last in document order among equals. */
export function topmostModalIndex(modals: readonly ModalLike[]): number {
  let best = -1;
  modals.forEach((m, i) => {
    if (m.shown && (best < 0 || m.layer >= modals[best].layer)) best = i;
  });
  return best;
}

/** What deciding whether Tab may land on an element needs, taken from the element. */
export interface ControlLike {
  tag: string;
  type?: string;
  disabled?: boolean;
  tabIndex: number;
  /** Drawn and not `visibility: hidden`. */
  shown: boolean;
  /** Inside an `[inert]` subtree. */
  inert?: boolean;
  /** A radio button's group (its name) and whether it is checked: Tab stops once per group. */
  name?: string;
  checked?: boolean;
}

function reachable(c: ControlLike): boolean {
  if (!c.shown || c.inert || c.tabIndex < 0) return false;
  if (c.disabled && ['button', 'input', 'select', 'textarea', 'fieldset'].includes(c.tag)) return false;
  return !(c.tag === 'input' && c.type === 'hidden');
}

/** The indices of the controls Tab stops at, in order; a radio group is one stop (its checked button, else its first). */
export function tabStops(controls: readonly ControlLike[]): number[] {
  const stops: number[] = [];
  const groups = new Map<string, number>();
  controls.forEach((c, i) => {
    if (!reachable(c)) return;
    const group = c.tag === 'input' && c.type === 'radio' && c.name ? c.name : null;
    if (group === null) {
      stops.push(i);
      return;
    }
    const at = groups.get(group);
    if (at === undefined) {
      groups.set(group, stops.length);
      stops.push(i);
    } else if (c.checked && !controls[stops[at]].checked) {
      stops[at] = i;
    }
  });
  return stops;
}

/**
 * Where Tab should move focus among `count` stops: `current` is the focused stop's position, -1 when focus is inside
 * the modal but on no stop, null when it is outside the modal. Answers a position, or null to leave the move to the
 * browser (a step between two stops inside the modal).
 */
export function tabTarget(count: number, current: number | null, backwards: boolean): number | null {
  if (count === 0) return null;
  if (current === null) return backwards ? count - 1 : 0;
  if (current < 0) return null;
  if (!backwards && current === count - 1) return 0;
  if (backwards && current === 0) return count - 1;
  return null;
}

/** Tab or Shift+Tab without another modifier. The web view names Shift+Tab's key "Unidentified" (GTK's ISO_Left_Tab). */
export function isTabPress(e: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'altKey' | 'metaKey'>): boolean {
  return (e.key === 'Tab' || e.code === 'Tab') && !e.ctrlKey && !e.altKey && !e.metaKey;
}

const CANDIDATES =
  'a[href], area[href], button, input, select, textarea, iframe, summary, [contenteditable]:not([contenteditable="false"]), [tabindex]';

function shown(el: Element): boolean {
  return el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
}

function layer(el: Element): number {
  for (let e: Element | null = el; e; e = e.parentElement) {
    const z = Number.parseInt(getComputedStyle(e).zIndex, 10);
    if (Number.isFinite(z)) return z;
  }
  return 0;
}

function describe(el: Element): ControlLike {
  const h = el as HTMLElement & { disabled?: boolean; type?: string; name?: string; checked?: boolean };
  return {
    tag: el.tagName.toLowerCase(),
    type: el.tagName === 'INPUT' ? h.type : undefined,
    disabled: !!h.disabled || !!el.closest('fieldset:disabled'),
    tabIndex: h.tabIndex,
    shown: shown(el),
    inert: !!el.closest('[inert]'),
    name: h.name || undefined,
    checked: !!h.checked,
  };
}

/** The topmost modal dialog on screen, if one is open. */
export function openModal(): Element | null {
  const modals = [...document.querySelectorAll('[aria-modal="true"]')];
  const top = topmostModalIndex(modals.map((m) => ({ shown: shown(m), layer: layer(m) })));
  return top < 0 ? null : modals[top];
}

function onKeyDown(e: KeyboardEvent) {
  if (!isTabPress(e) || e.defaultPrevented) return;
  const modal = openModal();
  if (!modal) return;
  const controls = [...modal.querySelectorAll(CANDIDATES)];
  const stops = tabStops(controls.map(describe)).map((i) => controls[i] as HTMLElement);
  const active = document.activeElement;
  const inside = !!active && active !== modal && modal.contains(active);
  // The dialog itself focused counts as outside: Shift+Tab from it would leave.
  const current = inside ? stops.indexOf(active as HTMLElement) : null;
  if (stops.length === 0) {
    // Nothing to reach inside: focus stays where it is rather than going behind.
    e.preventDefault();
    return;
  }
  const target = tabTarget(stops.length, current, e.shiftKey);
  if (target === null) return;
  e.preventDefault();
  stops[target].focus();
}

/** Installs the Tab handling for the document; answers its removal. */
export function installModalFocus(): () => void {
  document.addEventListener('keydown', onKeyDown, true);
  return () => document.removeEventListener('keydown', onKeyDown, true);
}
