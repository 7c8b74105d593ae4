// What this content version brings; a content update replaces this module.
export const CONTENT = 1;
export const NOTE = 'first content';
