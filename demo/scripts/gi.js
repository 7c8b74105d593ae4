// Entry module GI: the host calls init with the game instance it is building.
import { start } from './demo/game.js';

export function init(gi) {
  start(gi);
}
