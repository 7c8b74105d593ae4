// Entry module Launch: runs once GI.init has built the world.
import { game } from './demo/game.js';

game().launch();
