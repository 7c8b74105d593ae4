-- Rows of the demo's config database, content version 1. The packer makes one table per
-- config message first (one column per field); this file fills the ones the demo reads.
-- Sizes and speeds are in tenths of a metre (per second).
create table Info(checkSum text);
insert into Info(checkSum) values ('demo-content-1');

insert into AttributeConfig(id, name_key, enum_const, desc_key, icon, mark_name, db_index, display_func) values
  (1, 'attr_speed', 'ATTR_SPEED', 'attr_speed_desc', '', 'speed', 0, ''),
  (2, 'attr_radius', 'ATTR_RADIUS', 'attr_radius_desc', '', 'radius', 0, ''),
  (3, 'attr_half_x', 'ATTR_HALF_X', 'attr_half_x_desc', '', 'half width', 0, ''),
  (4, 'attr_half_z', 'ATTR_HALF_Z', 'attr_half_z_desc', '', 'half depth', 0, '');

insert into UnitConfig(id, icon, attributes, asset_url, name_key, desc_key, enum_const, mark_name) values
  (101, 'icons/scout', '{"1":30,"2":4}', 'units/scout', 'unit_scout', 'unit_scout_desc', 'UNIT_SCOUT', 'scout'),
  (102, 'icons/guard', '{"1":22,"2":5}', 'units/guard', 'unit_guard', 'unit_guard_desc', 'UNIT_GUARD', 'guard'),
  (201, '', '{"3":10,"4":50}', '', 'piece_wall', '', 'UNIT_WALL', 'wall'),
  (202, '', '{"3":5,"4":120}', '', 'piece_goal', '', 'UNIT_GOAL', 'goal');

-- The meadow: 24 by 24 metres, a 2 m thick wall across its middle with a 4 m gap (z 10 to
-- 14), the scouts starting in the far west, the guards nearer the wall in the east, so the
-- two teams reach the gap together. A goal line (a ghost zone) on each side.
insert into ArenaConfig(id, mark_name, local_units, nav_map, editor_units, editor_sizex, editor_sizey, scene_name,
                        enum_const, min_boundx, min_boundz, max_boundx, max_boundz) values
  (1, 'meadow',
   '[{"groupId":101,"pos":{"x":1,"z":3},"forward":{"x":1},"num":3},{"groupId":102,"pos":{"x":20,"z":18},"forward":{"x":-1},"num":3}]',
   'meadow',
   '[{"unitId":201,"pos":{"x":12,"y":1,"z":5}},{"unitId":201,"pos":{"x":12,"y":1,"z":19}},{"unitId":202,"pos":{"x":5,"y":1,"z":12},"markName":"west goal"},{"unitId":202,"pos":{"x":22,"y":1,"z":12},"markName":"east goal"}]',
   24, 24, 'start', 'ARENA_MEADOW', 0, 0, 24, 24);
