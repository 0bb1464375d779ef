export * from './client';
export * from './plugins';
export * from './commands';
export type * from './types';
