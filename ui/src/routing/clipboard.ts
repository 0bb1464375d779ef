// Images and text to and from the system clipboard through the shell.
import { clipboard } from '../ipc';

export interface ClipboardImage {
  dataUrl: string;
  width: number;
  height: number;
}

export async function readClipboardImage(): Promise<ClipboardImage | null> {
  try {
    const ref = await clipboard.readImage();
    const rgba = await clipboard.imageRgba(ref.rid);
    const { width, height } = await clipboard.imageSize(ref.rid);
    if (!rgba || rgba.byteLength === 0 || !width || !height) return null;
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d');
    if (!ctx) return null;
    // Throws when the byte count does not match the size, which reads as no image.
    ctx.putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
    return { dataUrl: canvas.toDataURL('image/png'), width, height };
  } catch {
    return null;
  }
}

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('the image could not be decoded'));
    img.src = url;
  });
}

export async function writeClipboardImage(url: string): Promise<boolean> {
  try {
    const img = await loadImage(url);
    const width = img.naturalWidth;
    const height = img.naturalHeight;
    if (!width || !height) return false;
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d');
    if (!ctx) return false;
    ctx.drawImage(img, 0, 0);
    const { data } = ctx.getImageData(0, 0, width, height);
    const ref = await clipboard.newImage(new Uint8Array(data.buffer, data.byteOffset, data.byteLength), width, height);
    await clipboard.writeImage(ref.rid);
    return true;
  } catch {
    return false;
  }
}

export async function writeClipboardText(text: string): Promise<boolean> {
  try {
    await clipboard.writeText(text);
    return true;
  } catch {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch {
      return false;
    }
  }
}
