// The import's limits, apart from its code so that the messages naming them do not carry it.
export const MAX_PDF_BYTES = 157_286_400;
export const MIN_PDF_BYTES = 8;
export const MAX_PDF_PAGES = 60;
