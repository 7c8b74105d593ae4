// Config rows of "data.db" through the typed reader. The host opened the database for the
// game instance (gi.DataDB); the reader opens its own read-only connection to the same file,
// found through the open connection itself, with the password of the server configuration.
export function openConfig(gi) {
  const conf = JSON.parse(gi.ServerConf);
  const db = gi.DataDB;
  if (!db) throw new Error('the game instance has no config database');
  let path = '';
  db.Query('PRAGMA database_list;');
  while (db.Read()) {
    if (db.ReadText(1) === 'main') path = db.ReadText(2);
  }
  if (!path) throw new Error('the config database is not backed by a file');
  return new DBCacher(path, conf.pwd_data_db);
}

// The content version the config database was built for (table Info).
export function checkSum(cacher) {
  const db = cacher.DB;
  db.Query('select checkSum from Info;');
  return db.Read() ? db.ReadText(0) : '';
}

export function listOf(list) {
  const out = [];
  for (let i = 0; i < list.Count; i++) out.push(list.get_Item(i));
  return out;
}

// Everything a match needs: the arena and the kinds of units it places, with their attributes.
export function loadMatch(cacher, arenaId) {
  const arena = cacher.GetConfig('config.ArenaConfig', arenaId);
  if (!arena) throw new Error('no arena ' + arenaId + ' in the config database');
  const kinds = new Map();
  for (const unit of listOf(cacher.GetConfigs('config.UnitConfig', 'order by id'))) kinds.set(unit.Id, unit);
  const attrs = new Map();
  for (const a of listOf(cacher.GetConfigs('config.AttributeConfig', 'order by id'))) attrs.set(a.EnumConst, a.Id);
  const placements = listOf(arena.LocalUnits).map((p) => {
    const kind = kinds.get(p.GroupId);
    if (!kind) throw new Error('arena ' + arenaId + ' places unknown unit ' + p.GroupId);
    return { kind, pos: p.Pos, forward: p.Forward, num: p.Num };
  });
  return { arena, kinds, attrs, placements };
}

// An attribute of a unit kind in tenths, as a script number (the default when absent).
export function attribute(kind, attrs, enumConst, fallback) {
  const id = attrs.get(enumConst);
  if (id === undefined || !kind.Attributes.ContainsKey(id)) return fallback;
  return kind.Attributes.get_Item(id) / 10;
}
