// Scripts that find controls drawn unlike the rest of the window; each takes a selector for where to look.

// Selects under the selector whose background differs from a plain select's: the base styles draw the chevron as
// the background image, and a `background` shorthand paints it away (the select then looks like a text field).
export const SELECTS_WITHOUT_CHEVRON = `
  const plain = document.createElement('select');
  document.body.appendChild(plain);
  const chevron = getComputedStyle(plain).backgroundImage;
  plain.remove();
  if (!/gradient/.test(chevron)) return ['no chevron on a plain select: ' + chevron];
  return [...document.querySelectorAll(arguments[0] + ' select')]
    .filter((s) => getComputedStyle(s).backgroundImage !== chevron)
    .map((s) => s.closest('label')?.textContent.trim().slice(0, 40) || s.className);`;

// Buttons under the selector drawn as the engine's bare button (its grey face and frame): a button that resets
// neither its background nor its border.
export const BARE_BUTTONS = `
  const look = (b) => { const s = getComputedStyle(b); return [s.backgroundColor, s.borderTopStyle, s.borderTopWidth].join(' '); };
  const probe = document.createElement('button');
  document.body.appendChild(probe);
  const engine = look(probe);
  probe.remove();
  return [...document.querySelectorAll(arguments[0] + ' button')].filter((b) => look(b) === engine).map((b) => b.textContent.trim() || b.className);`;
