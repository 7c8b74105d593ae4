// The units of a match: crowd agents with a physics body each. Every unit walks from its
// spawn point to the mirror point on the other side of the field and back, for ever; the
// paths all go through the gap in the wall, so the two teams meet and bump there.
import { ONE, fx, num, vec, show, flatDistance } from './fx.js';
import { attribute } from './config.js';
import { DEPTH } from './world.js';

const ARRIVED = 0.75; // metres from the target that count as there

// The scene side of a unit: a pooled body whose animator driver plays the walk action's slot
// (dust particles and footsteps) while the unit walks; arriving plays the arrive action, which
// stops it. Without a launcher (the scripts run on a bare game instance) there are no bodies.
const BODY = 'units/walker';
const WALK = 1;
const ARRIVE = 2;
const DUST = 1; // the body's attach point of the walk slot

function launcher() {
  return typeof Client !== 'undefined' && Client.GameLaunch ? Client.GameLaunch.Inst : null;
}

function dust(body) {
  const slot = body.GetSlot(DUST);
  return slot && slot.activeSelf ? 'dust on' : 'dust off';
}

export class Squad {
  constructor(gi, match, arena) {
    this.gi = gi;
    this.match = match;
    this.arena = arena;
    this.units = new Map(); // entity id -> unit
  }

  spawn() {
    const gi = this.gi;
    const c = this.match.arena;
    let team = 0;
    for (const p of this.match.placements) {
      const kind = p.kind;
      const speed = attribute(kind, this.match.attrs, 'ATTR_SPEED', 2);
      const radius = attribute(kind, this.match.attrs, 'ATTR_RADIUS', 0.4);
      for (let i = 0; i < p.num; i++) {
        // Rows 1.5 m apart, each nudged by the seeded generator: the same seed, the same match.
        const jitter = gi.C_RandomInt(-2, 2) / 10;
        const x = p.pos.X, z = p.pos.Z + i * 1.5 + jitter;
        const e = gi.C_CreateUnit(DEPTH);
        const from = this.arena.nearest(x, z);
        const to = this.arena.nearest(c.MinBoundx + c.MaxBoundx - x, z);
        gi.C_SetPosition(e, from);
        gi.C_SetForward(e, vec(p.forward.X, 0, p.forward.Z));
        // A rigid body that reaches a little past the agent's radius: the crowd steers agents
        // apart, but units that pass close (in the gap, along the wall) still touch and report
        // it. The crowd places the unit every step, so the body neither falls nor tumbles.
        gi.C_AddSphereCollider(e, fx(radius * 1.25), true, false, ONE, 0, 0n, false);
        gi.C_FreezePhyRot(e, true, true, true);
        GCore.NativeDll.entt_enable_gravity(gi.GameWorld, e, 0);
        gi.C_AddCrowd(e, team, fx(speed), fx(radius), fx(2), fx(8));
        const route = gi.FindNavPath(this.arena.navKey, from, to);
        const unit = { e, kind: kind.MarkName, from, to, legs: 0, walking: true, body: this.body(e) };
        this.units.set(e, unit);
        gi.C_NavigateTo(e, to);
        Logger.Info('demo spawn', kind.MarkName + ' ' + e, 'at ' + show(from), 'to ' + show(to),
                    'route of ' + route.Count / 3 + ' corners');
        this.walk(unit);
      }
      team++;
    }
    // The world's own search agrees on the first unit's way.
    const first = this.units.values().next().value;
    if (first) {
      const path = gi.C_FindPath(DEPTH, first.from, first.to);
      Logger.Info('demo world path', 'unit ' + first.e, path.Count + ' values');
    }
    Logger.Info('demo units', String(this.units.size), 'entities ' + gi.C_EnttNum());
  }

  // Called after every world step; returns the units that reached their target in it.
  step() {
    const arrived = [];
    for (const unit of this.units.values()) {
      const at = this.gi.C_GetPosition(unit.e);
      if (flatDistance(at, unit.to) > ARRIVED) continue;
      unit.legs++;
      arrived.push(unit);
      // Turn round: walk back to where this leg began.
      const next = unit.from;
      unit.from = unit.to;
      unit.to = next;
      this.gi.C_NavigateTo(unit.e, unit.to);
      if (unit.body) {
        unit.body.PlayAnimation(ARRIVE, 1);
        Logger.Info('demo slots stopped', unit.kind + ' ' + unit.e, 'leg ' + unit.legs, dust(unit.body));
        this.walk(unit);
      }
    }
    return arrived;
  }

  // A pooled body for entity e, or null without a launcher.
  body(e) {
    const launch = launcher();
    if (!launch) return null;
    const body = launch.CreateUnit(BODY);
    if (!body) return null;
    body.enttId = e;
    body.SetName('walker ' + e);
    return body;
  }

  walk(unit) {
    if (!unit.body) return;
    unit.body.PlayAnimation(WALK, 1);
    Logger.Info('demo slots played', unit.kind + ' ' + unit.e, 'leg ' + (unit.legs + 1), dust(unit.body));
  }

  speedOf(e) {
    return num(this.gi.C_GetSpeed(e));
  }

  has(e) {
    return this.units.has(e);
  }
}
