// A built-in template made into a new design, its empty text boxes filled with
// sample copy in the UI language.
import { hasText, translate } from '../../i18n';
import { createDocument, createPage } from '../../project/model';
import type { CanvasObjectJson } from '../../textLayout';
import { TEXT_ROLES, type TextRole } from './builders';
import type { BuiltInTemplate } from './catalogue';

const PIXMORA = 'PIXMORA';

// In this order: the first slot whose text equals the layer name gives its fallback.
const SLOT_FALLBACKS: [slot: string, fallback: string][] = [
  ['start.slot.sender', PIXMORA],
  ['start.slot.story', 'start.fallback.story'],
  ['start.slot.message', 'start.fallback.message'],
  ['start.slot.quote', 'start.fallback.quote'],
  ['start.slot.explanation', 'start.fallback.explanation'],
  ['start.slot.mainMessage', 'start.fallback.mainMessage'],
  ['start.slot.mainGreeting', 'start.fallback.mainGreeting'],
  ['start.slot.information', 'start.fallback.information'],
  ['start.slot.category', PIXMORA],
  ['start.slot.buttonText', 'start.fallback.buttonText'],
  ['start.slot.landing', 'start.fallback.landing'],
  ['start.slot.manifesto', 'start.fallback.manifesto'],
  ['start.slot.name', PIXMORA],
  ['start.slot.nextStep', 'start.fallback.nextStep'],
  ['start.slot.points', 'start.fallback.points'],
  ['start.slot.heading', 'start.fallback.heading'],
  ['start.layer.signature', PIXMORA],
  ['start.slot.title', 'start.fallback.title'],
  ['start.slot.subheading', 'start.fallback.subheading'],
  ['start.slot.lead', 'start.fallback.lead'],
  ['start.slot.eyebrow', PIXMORA],
];

const ROLE_FALLBACKS: Record<Exclude<TextRole, 'index'>, string> = {
  eyebrow: 'start.fallback.eyebrow',
  heading: 'start.fallback.message',
  body: 'start.fallback.body',
  footer: PIXMORA,
  note: 'start.fallback.note',
};

const fallbackText = (fallback: string) => (fallback === PIXMORA ? PIXMORA : translate(fallback));

export function sampleCopyFor(template: Pick<BuiltInTemplate, 'id'>, pageIndex: number, role: TextRole, layerName: string): string {
  const key = `start.sample.${template.id}.${pageIndex + 1}.${role}`;
  if (hasText(key)) return translate(key);
  if (role === 'index') return String(pageIndex + 1).padStart(2, '0');
  const slot = SLOT_FALLBACKS.find(([slotKey]) => translate(slotKey) === layerName);
  return fallbackText(slot ? slot[1] : ROLE_FALLBACKS[role]);
}

const isRole = (value: unknown): value is TextRole => typeof value === 'string' && (TEXT_ROLES as readonly string[]).includes(value);

export function fillSampleCopy(template: Pick<BuiltInTemplate, 'id'>, pageIndex: number, objects: readonly CanvasObjectJson[]): CanvasObjectJson[] {
  return objects.map((object) => {
    const copy: CanvasObjectJson = structuredClone(object);
    if (Array.isArray(copy.objects)) copy.objects = fillSampleCopy(template, pageIndex, copy.objects as CanvasObjectJson[]);
    if (
      String(copy.type).toLowerCase() === 'textbox' &&
      isRole(copy.pxmRole) &&
      typeof copy.text === 'string' &&
      copy.text.trim() === ''
    ) {
      copy.text = sampleCopyFor(template, pageIndex, copy.pxmRole, typeof copy.pxmName === 'string' ? copy.pxmName : '');
      copy.pxmSampleCopy = true;
    }
    return copy;
  });
}

/** JSON text of a new design made from the template; read it with the design model's parser. */
export function builtInTemplateDocument(template: BuiltInTemplate): string {
  const recipes = template.pages ?? [{ name: translate('common.pageN', { n: 1 }), bg: template.bg, objects: template.objects }];
  const pages = recipes.map((recipe, i) =>
    createPage(
      { w: template.w, h: template.h },
      JSON.stringify({ objects: fillSampleCopy(template, i, recipe.objects), background: recipe.bg }),
      recipe.name,
    ),
  );
  const document = createDocument(pages[0], template.documentTitle ?? template.name, template.kind ?? 'document');
  document.pages = pages;
  document.activePageId = pages[0].id;
  return JSON.stringify(document);
}
