export * from './rules';
export { appUpdateCheck, appUpdateOverview, listenUpdates, watchOverview, type ListenFn, type OverviewSource } from './listen';
export { createBanner, type Banner, type BannerShown } from './banner';
export { UpdateBanner, UpdateBannerView } from './UpdateBanner';
export { UpdatesSection, useUpdateOverview, type UpdatesSectionProps } from './UpdatesSection';
