-- Upgrades the config database of content version 1 to version 2: a third kind of unit
-- joins the meadow. Plain statements only, for the oldest SQLite the devices carry.
insert into UnitConfig(id, icon, attributes, asset_url, name_key, desc_key, enum_const, mark_name) values
  (103, 'icons/runner', '{"1":40,"2":3}', 'units/runner', 'unit_runner', 'unit_runner_desc', 'UNIT_RUNNER', 'runner');
update ArenaConfig set local_units =
  '[{"groupId":101,"pos":{"x":1,"z":3},"forward":{"x":1},"num":3},{"groupId":102,"pos":{"x":20,"z":18},"forward":{"x":-1},"num":3},{"groupId":103,"pos":{"x":1,"z":18},"forward":{"x":1},"num":2}]'
  where id = 1;
update Info set checkSum = 'demo-content-2';
