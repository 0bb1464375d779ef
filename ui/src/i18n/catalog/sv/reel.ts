export const reel = {};
