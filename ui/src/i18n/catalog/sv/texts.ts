import type { Texts } from '../types';
import { namespaces } from '.';

// The Swedish texts in one frozen table: their own chunk, read only when the page speaks Swedish.
export const texts: Texts = Object.freeze(Object.assign({}, ...Object.values(namespaces)));
