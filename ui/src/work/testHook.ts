// What end-to-end tests reach of the carousel work (through the automation object only).
export { handoffs } from './handoff';
export { importPhotoFile, importPhotosIntoWork, cancelPhotoImport, browserDecodeEnv, workerDecodeEnv } from './photoImport';
export { imageWorker } from '../project/imageWorker';
export { currentWorkLink } from '../store/workLink';
export { buildCarouselPages, buildSpecFromWork } from '../carousel/build';
export { CAROUSEL_STYLES } from '../carousel/looks/registry';
export { renderStoredPage } from '../editor/render/renderPage';
