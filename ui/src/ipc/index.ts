export * from './client';
export * from './plugins';
