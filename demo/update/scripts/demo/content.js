// What this content version brings; a content update replaces this module.
export const CONTENT = 2;
export const NOTE = 'runners join the match';
