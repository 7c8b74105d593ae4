// The demo match: one arena from the config database, two teams walking across it through
// the gap in its wall, collisions and goal arrivals reported by the world, and a match
// record in the records database.
import { CONTENT, NOTE } from './content.js';
import { checkSum, loadMatch, openConfig } from './config.js';
import { Arena } from './world.js';
import { Squad } from './units.js';
import { MatchRecord } from './records.js';
import { listNfts } from './nft.js';

const ARENA = 1;
const PLAYER = 1;
const SEED = 20260101;
const STEP_LIMIT = 1200; // a match that has not finished its first legs by then is logged as stuck

let current = null;

export function game() {
  if (!current) throw new Error('the demo has not been initialised (GI.init)');
  return current;
}

export class Game {
  constructor(gi) {
    this.gi = gi;
    this.frames = 0;
    this.steps = 0;
    this.collisions = 0;
    this.triggers = 0;
    this.pairs = new Set();
    this.finished = false;
  }

  // GI.init: the world and the delegates. Nothing moves before Launch.
  init() {
    const gi = this.gi;
    Logger.Info('demo init', 'content ' + CONTENT, NOTE);
    DBParser.Init();
    this.config = openConfig(gi);
    Logger.Info('demo config', 'checkSum ' + checkSum(this.config));
    this.match = loadMatch(this.config, ARENA);
    Logger.Info('demo match', this.match.arena.MarkName, this.match.kinds.size + ' unit kinds',
                this.match.placements.length + ' groups');
    gi.C_InitRandom(SEED);
    this.arena = new Arena(gi, this.match);
    this.arena.build();
    this.squad = new Squad(gi, this.match, this.arena);

    gi.GPCollisionDelegate = (type, self, other) => this.onCollision(type, self, other);
    gi.FrameTickDelegate = (dt) => {
      this.frames++;
      // The gesture callback's shape is known to the host once the start-up has finished,
      // so the picks are taken from the first frame on.
      if (this.frames === 1) this.listenToTouches();
    };
    // One logic step per game-play tick: the world's time advances by its fixed step, so a
    // run of N frames plays the same match on every machine.
    gi.GPTickDelegate = (dt) => this.tick();
  }

  // Launch: the units, and the record of this run.
  launch() {
    // The wall clock at the entry module, for measuring how long the start-up took.
    Logger.Info('demo Launch running', 'epoch ms ' + Date.now());
    this.squad.spawn();
    this.record = new MatchRecord(this.gi);
    const m = this.record.begin(PLAYER, ARENA, CONTENT, this.summary());
    Logger.Info('demo record', 'match ' + m.Id + ' begun', 'runs so far ' + MatchRecord.count(this.gi));
    Logger.Info('demo launch', this.squad.units.size + ' units walking');
    listNfts(this.gi);
  }

  // Touches: every pick of the input controller is logged; a drag turns the camera.
  listenToTouches() {
    // A host without the touch layer, or a scene without a controller, gives no picks.
    const input = Client.InputController ? Client.InputController.Instance : null;
    if (!input) return;
    const kinds = Client.GIputType;
    this.kindNames = new Map(['DRAG', 'CLICK', 'CLICK_DOWN', 'CLICK_UP', 'LONG_PRESS'].map((n) => [kinds[n], n]));
    this.yaw = 180;
    input.InputCallback = (kind, hits) => this.onPick(kind, hits);
  }

  onPick(kind, hits) {
    const names = [];
    for (let i = 0; i < hits.Count; i++) names.push(hitName(hits.get_Item(i)));
    Logger.Info('demo pick', this.kindNames.get(kind) ?? String(kind), hits.Count + ' hits', names.join(','));
    if (kind !== Client.GIputType.DRAG) return;
    const rig = Client.CameraController.Instance;
    if (!rig) return;
    this.yaw += 5;
    rig.SetDirection(this.yaw, false);
    Logger.Info('demo camera', 'yaw ' + this.yaw);
  }

  tick() {
    if (!this.squad || this.squad.units.size === 0) return;
    this.gi.UpdateGamePlay();
    this.steps++;
    for (const unit of this.squad.step()) {
      Logger.Info('demo arrived', unit.kind + ' ' + unit.e, 'leg ' + unit.legs, 'step ' + this.steps);
    }
    if (this.finished) return;
    const units = [...this.squad.units.values()];
    if (units.every((u) => u.legs > 0)) {
      this.finished = true;
      const m = this.record.finish(this.summary());
      Logger.Info('demo all units arrived', 'steps ' + this.steps, 'collisions ' + this.collisions,
                  'goal entries ' + this.triggers);
      Logger.Info('demo record', 'match ' + m.Id + ' complete', m.GameResult);
    } else if (this.steps === STEP_LIMIT) {
      Logger.Warn('demo match stuck', 'steps ' + this.steps,
                  units.filter((u) => u.legs === 0).map((u) => u.kind + ' ' + u.e).join(' '));
    }
  }

  onCollision(type, self, other) {
    // Pairs are reported both ways round; count each once.
    if (self > other) return;
    const enter = type === 1 || type === 3;
    if (!enter) return;
    const goal = this.arena.goals.get(self) ?? this.arena.goals.get(other);
    if (goal !== undefined) {
      const who = this.squad.has(self) ? self : other;
      if (!this.squad.has(who)) return;
      this.triggers++;
      Logger.Info('demo goal', 'unit ' + who + ' entered ' + goal, 'step ' + this.steps);
      return;
    }
    this.collisions++;
    const key = self + ':' + other;
    if (this.pairs.has(key)) return;
    this.pairs.add(key);
    const [unit, with_] = this.squad.has(self) ? [self, other] : [other, self];
    const what = this.arena.walls.has(with_) ? 'wall' : 'unit';
    Logger.Info('demo collide', 'unit ' + unit + ' with ' + what + ' ' + with_, 'step ' + this.steps);
  }

  summary() {
    return {
      content: CONTENT,
      units: this.squad ? this.squad.units.size : 0,
      steps: this.steps,
      collisions: this.collisions,
      goals: this.triggers,
      done: this.finished,
    };
  }
}

// The name of the object a pick hit, with its distance from the camera.
function hitName(hit) {
  let name = '?';
  try {
    name = String(hit.collider.gameObject.name);
  } catch (e) {
    // A host without scene-object bindings shows the distance only.
  }
  return name + '@' + hit.distance.toFixed(2);
}

export function start(gi) {
  current = new Game(gi);
  current.init();
  return current;
}
