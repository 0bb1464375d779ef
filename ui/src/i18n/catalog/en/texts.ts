import type { Texts } from '../types';
import { namespaces } from '.';

// The English texts in one frozen table: their own chunk, read only when the page speaks English.
export const texts: Texts = Object.freeze(Object.assign({}, ...Object.values(namespaces)));
