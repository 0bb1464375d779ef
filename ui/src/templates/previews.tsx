// Previews of built-in templates: the canvas preview drawn by the editor's own
// renderer (cached for the page's life), and the quick SVG sketch.
import { useEffect, useState } from 'react';
import { putPhotoInSlots } from '../carousel';
import { hasText, translate } from '../i18n';
import { brokenLines, type CanvasObjectJson, type SlotImage } from '../textLayout';
import type { BuiltInTemplate } from './builtIn';
import { createCardQueue } from './galleryCards';
import { afterFirstFrame } from '../shell/stepwise';

export interface PreviewPhoto extends SlotImage {
  name?: string;
}

const PREVIEW_WIDTH = 360;
const PREVIEW_QUALITY = 0.86;

let sample: PreviewPhoto | undefined;

/** The landscape photo previews show when no image of the person's is given; made once per page life. */
export function samplePhoto(): PreviewPhoto {
  if (sample) return sample;
  const canvas = document.createElement('canvas');
  canvas.width = 900;
  canvas.height = 1125;
  // Read back once and never shown: kept in memory rather than on the accelerated renderer.
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (ctx) {
    const sky = ctx.createLinearGradient(0, 0, 0, 1125);
    sky.addColorStop(0, '#c9b8a3');
    sky.addColorStop(0.45, '#e6c9a4');
    sky.addColorStop(1, '#8a7a63');
    ctx.fillStyle = sky;
    ctx.fillRect(0, 0, 900, 1125);
    ctx.fillStyle = 'rgba(255,240,214,0.55)';
    ctx.beginPath();
    ctx.arc(600, 420, 120, 0, Math.PI * 2);
    ctx.fill();
    const hill = (color: string, y0: number, c1: [number, number], c2: [number, number], end: [number, number]) => {
      ctx.fillStyle = color;
      ctx.beginPath();
      ctx.moveTo(0, y0);
      ctx.bezierCurveTo(c1[0], c1[1], c2[0], c2[1], end[0], end[1]);
      ctx.lineTo(900, 1125);
      ctx.lineTo(0, 1125);
      ctx.closePath();
      ctx.fill();
    };
    hill('#7d8a74', 700, [260, 560], [520, 760], [900, 620]);
    hill('#4f5c4c', 880, [300, 780], [600, 960], [900, 840]);
  }
  sample = { src: canvas.toDataURL('image/jpeg', PREVIEW_QUALITY), width: 900, height: 1125, name: translate('start.home.sampleImage') };
  return sample;
}

// Canvas previews are drawn one at a time, a task between them: one is about a tenth of a second of drawing,
// and a filter's previews started all at once held the page for the sum of them (a click on the rail waited
// behind them all). A task alone lets no frame out: the page showed none until the last preview was drawn
// (0.7-1.3 s, a view opened meanwhile stayed blank), so a painted frame comes between them once they have drawn
// for a while; a frame after each would make a screen's previews wait a frame apiece. A preview asked for is
// drawn and cached even when its card has gone meanwhile (its screen hidden, another filter chosen), so the
// next showing has it.
const DRAWING_BETWEEN_FRAMES_MS = 200;
let frameOutAt = Number.NEGATIVE_INFINITY;
const previews = createCardQueue({
  draw: async (page, side) => {
    const { renderStoredPage } = await import('../editor/render/renderPage');
    const image = await renderStoredPage(page.canvas, { w: page.width, h: page.height }, { maxSide: side, format: 'jpeg', quality: PREVIEW_QUALITY });
    return image.dataUrl;
  },
  now: () => performance.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  afterPaint: () =>
    new Promise<void>((resolve) => {
      if (performance.now() - frameOutAt < DRAWING_BETWEEN_FRAMES_MS) setTimeout(resolve, 0);
      else
        afterFirstFrame(() => {
          frameOutAt = performance.now();
          resolve();
        });
    }),
});

// Drawn on the page's one thread, a preview holds back the frames of any scroll (the start screen's, the
// templates gallery's while a hidden start screen's previews are still drawn): none starts until it is still.
if (typeof document !== 'undefined') document.addEventListener('scroll', previews.moved, { capture: true, passive: true });

export const canvasPreviewKey = (id: string, photo?: { src: string } | null) =>
  `${id}:${photo ? photo.src.length : 0}:${photo ? photo.src.slice(-32) : ''}`;

/** The cached preview of the template with the photo, if one was drawn. */
export const cachedCanvasPreview = (id: string, photo?: { src: string } | null) => previews.cached(canvasPreviewKey(id, photo))?.src;

/** Queues the first page with the photo in every slot, drawn as a 360-wide JPEG and cached by template and photo; `done` gets its address. */
function requestCanvasPreview(template: BuiltInTemplate, photo: PreviewPhoto | null | undefined, done: (src: string | undefined) => void): void {
  previews.request({
    key: canvasPreviewKey(template.id, photo),
    near: () => true,
    build: () => ({
      canvas: putPhotoInSlots(JSON.stringify({ objects: template.objects, background: template.bg }), photo ?? samplePhoto(), undefined, false),
      width: template.w,
      height: template.h,
    }),
    side: (page) => Math.round((PREVIEW_WIDTH * Math.max(page.width, page.height)) / page.width),
    done: (image) => done(image?.src),
  });
}

export function TemplateCanvasPreview({ template, photo }: { template: BuiltInTemplate; photo?: PreviewPhoto | null }) {
  const [src, setSrc] = useState<string | undefined>(() => cachedCanvasPreview(template.id, photo));
  useEffect(() => {
    const cached = cachedCanvasPreview(template.id, photo);
    setSrc(cached);
    if (cached) return;
    let shown = true;
    requestCanvasPreview(template, photo, (url) => shown && url && setSrc(url));
    return () => {
      shown = false;
    };
  }, [template, photo]);
  const style = { aspectRatio: `${template.w} / ${template.h}`, objectFit: 'contain' as const };
  if (!src) return <div className="template-preview template-canvas-preview" style={style} aria-hidden="true" data-preview-state="loading" />;
  return <img className="template-preview template-canvas-preview" src={src} alt="" aria-hidden="true" style={style} data-preview-state="ready" />;
}

// ---------------------------------------------------------------- the SVG sketch

const num = (v: unknown, d = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
const str = (v: unknown, d: string) => (typeof v === 'string' && v !== '' ? v : d);

function sampleTextOf(template: BuiltInTemplate, role: string): string {
  const key = `start.preview.${template.id}.${role}`;
  return hasText(key) ? translate(key) : '';
}

function PreviewText({ o, template }: { o: CanvasObjectJson; template: BuiltInTemplate }) {
  const size = num(o.fontSize, 40);
  const lineHeight = num(o.lineHeight, 1.16) * size;
  const left = num(o.left);
  const top = num(o.top);
  const width = num(o.width, 200);
  const align = str(o.textAlign, 'left');
  const anchor = align === 'center' ? 'middle' : align === 'right' ? 'end' : 'start';
  const x = align === 'center' ? left + width / 2 : align === 'right' ? left + width : left;
  const own = typeof o.text === 'string' ? o.text : '';
  const text = own.trim() !== '' ? own : sampleTextOf(template, String(o.pxmRole ?? ''));
  const fill = str(o.fill, '#111111');
  const angle = num(o.angle);
  const transform = angle ? `rotate(${angle} ${left} ${top})` : undefined;
  if (text === '') {
    const count = Math.max(1, num(o.pxmPreviewLines, 1));
    return (
      <g transform={transform} opacity={0.55}>
        {Array.from({ length: count }, (_, i) => {
          const w = i === count - 1 && count > 1 ? width * 0.62 : width;
          const bx = align === 'center' ? left + (width - w) / 2 : align === 'right' ? left + width - w : left;
          return <rect key={i} x={bx} y={top + i * lineHeight + size * 0.2} width={w} height={size * 0.62} rx={size * 0.12} fill={fill} />;
        })}
      </g>
    );
  }
  // Broken as the canvas breaks the box, so a line stays inside the box as it will on the page.
  const lines = brokenLines({ ...o, text });
  const background = typeof o.textBackgroundColor === 'string' ? o.textBackgroundColor : undefined;
  return (
    <g transform={transform}>
      {background &&
        lines.map((line, i) => {
          const w = Math.min(width, line.width);
          const bx = align === 'center' ? left + (width - w) / 2 : align === 'right' ? left + width - w : left;
          return <rect key={`b${i}`} x={bx} y={top + i * lineHeight} width={w} height={lineHeight} fill={background} />;
        })}
      <text
        x={x}
        fontSize={size}
        fontWeight={num(o.fontWeight, 700)}
        fontFamily={str(o.fontFamily, 'Schibsted Grotesk')}
        fontStyle={str(o.fontStyle, 'normal')}
        fill={fill}
        textAnchor={anchor}
      >
        {lines.map((line, i) => (
          <tspan key={i} x={x} y={top + i * lineHeight + size * 0.9}>
            {line.text}
          </tspan>
        ))}
      </text>
    </g>
  );
}

function PreviewObject({ o, template, image, index }: { o: CanvasObjectJson; template: BuiltInTemplate; image?: PreviewPhoto | null; index: number }) {
  const type = String(o.type).toLowerCase();
  const left = num(o.left);
  const top = num(o.top);
  if (type === 'rect' && o.pxmRole === 'image-placeholder') {
    const w = num(o.width) * num(o.scaleX, 1);
    const h = num(o.height) * num(o.scaleY, 1);
    const clip = `pv-${template.id}-${index}`;
    return (
      <g>
        <clipPath id={clip}>
          <rect x={left} y={top} width={w} height={h} />
        </clipPath>
        {image ? (
          <image href={image.src} x={left} y={top} width={w} height={h} preserveAspectRatio="xMidYMid slice" clipPath={`url(#${clip})`} />
        ) : (
          <g clipPath={`url(#${clip})`}>
            <rect x={left} y={top} width={w} height={h} fill="url(#pv-photo)" />
            <circle cx={left + w * 0.66} cy={top + h * 0.36} r={Math.min(w, h) * 0.11} fill="rgba(255,240,214,0.5)" />
            <path d={`M${left} ${top + h * 0.78} Q ${left + w * 0.4} ${top + h * 0.6} ${left + w} ${top + h * 0.74} L ${left + w} ${top + h} L ${left} ${top + h} Z`} fill="rgba(40,52,44,0.45)" />
          </g>
        )}
      </g>
    );
  }
  if (type === 'rect') {
    return <rect x={left} y={top} width={num(o.width)} height={num(o.height)} rx={num(o.rx)} fill={str(o.fill, 'transparent')} opacity={num(o.opacity, 1)} />;
  }
  if (type === 'ellipse') {
    const rx = num(o.rx);
    const ry = num(o.ry, rx);
    return <ellipse cx={left + rx} cy={top + ry} rx={rx} ry={ry} fill={str(o.fill, 'transparent')} />;
  }
  if (type === 'textbox') return <PreviewText o={o} template={template} />;
  return null;
}

/** A quick SVG of the template's first page: photo slots with the image or a painted landscape, shapes, text lines. */
export function TemplatePreview({ template, image }: { template: BuiltInTemplate; image?: PreviewPhoto | null }) {
  return (
    <svg className="template-preview" viewBox={`0 0 ${template.w} ${template.h}`} style={{ aspectRatio: `${template.w} / ${template.h}` }} aria-hidden="true">
      <defs>
        <linearGradient id="pv-photo" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#788f88" />
          <stop offset="0.48" stopColor="#c09a78" />
          <stop offset="1" stopColor="#5f6e62" />
        </linearGradient>
      </defs>
      <rect width={template.w} height={template.h} fill={template.bg} />
      {template.objects.map((o, i) => (
        <PreviewObject key={i} o={o} template={template} image={image} index={i} />
      ))}
    </svg>
  );
}
