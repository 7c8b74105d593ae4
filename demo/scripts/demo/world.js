// The arena's world: physics depths and the navigation mesh of the arena's map, and the
// arena's fixed pieces from its editor units: walls (static boxes) and goal zones (ghost
// boxes that report who walks in). Sizes come from the unit kinds' attributes, which an
// editor unit may override.
import { fx, num, vec } from './fx.js';
import { attribute, listOf } from './config.js';

export const DEPTH = 0;

export class Arena {
  constructor(gi, match) {
    this.gi = gi;
    this.match = match;
    this.config = match.arena;
    this.navKey = match.arena.NavMap;
    this.walls = new Set();
    this.goals = new Map(); // entity id -> goal name
  }

  build() {
    const gi = this.gi;
    // The world's navigation and physics; the same mesh, loaded by key, answers path queries.
    gi.StartGamePlay(this.navKey);
    gi.LoadNavMap(this.navKey);
    const b = gi.GetBounds(this.navKey);
    Logger.Info('demo arena', this.config.MarkName, 'nav ' + this.navKey,
                'bounds x ' + num(b.get_Item(0).X).toFixed(1) + '..' + num(b.get_Item(1).X).toFixed(1) +
                ' z ' + num(b.get_Item(0).Z).toFixed(1) + '..' + num(b.get_Item(1).Z).toFixed(1));

    for (const piece of listOf(this.config.EditorUnits)) {
      const kind = this.match.kinds.get(piece.UnitId);
      if (!kind) throw new Error('arena ' + this.config.Id + ' has an editor unit of unknown kind ' + piece.UnitId);
      const half = (c, fallback) => {
        if (piece.OverrideAttrs.ContainsKey(this.match.attrs.get(c))) {
          return piece.OverrideAttrs.get_Item(this.match.attrs.get(c)) / 10;
        }
        return attribute(kind, this.match.attrs, c, fallback);
      };
      const e = gi.C_CreateUnit(DEPTH);
      gi.C_SetPosition(e, vec(piece.Pos.X, piece.Pos.Y, piece.Pos.Z));
      const ghost = kind.EnumConst === 'UNIT_GOAL';
      gi.C_AddBoxCollider(e, vec(half('ATTR_HALF_X', 0.5), 1, half('ATTR_HALF_Z', 0.5)), false, true, 0n, 0, 0n, ghost);
      if (ghost) this.goals.set(e, piece.MarkName || kind.MarkName);
      else this.walls.add(e);
    }
    Logger.Info('demo arena pieces', this.walls.size + ' walls', this.goals.size + ' goals');

    // A ray across the field along the wall's line meets a wall piece.
    const c = this.config;
    const hit = gi.C_PhyRaycast(DEPTH, vec(c.MinBoundx + 0.5, 1, c.MinBoundz + 1), vec(1, 0, 0),
                                fx(c.MaxBoundx - c.MinBoundx));
    Logger.Info('demo wall ray', this.walls.has(Number(hit.enttId)) ? 'hit wall ' + hit.enttId : 'hit nothing',
                'at x ' + num(hit.hitPoint.X).toFixed(2));
  }

  // The point of the mesh nearest to (x, z).
  nearest(x, z) {
    return this.gi.C_FindNearestPos(DEPTH, vec(x, 0, z), fx(2));
  }
}
