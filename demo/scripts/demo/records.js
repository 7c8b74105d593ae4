// The match record in "profiler.db": one BattleRecordProfiler row per run, written when the
// match starts and completed when every unit has walked its first leg. The table is made on
// first use, one column per message field.
const TABLE = 'BattleRecordProfiler';
const TYPE = 'profiler.BattleRecordProfiler';

function text(s) {
  return "'" + String(s).replace(/'/g, "''") + "'";
}

export class MatchRecord {
  constructor(gi) {
    this.db = gi.ProfilerDB;
    if (!this.db) throw new Error('the game instance has no records database');
    this.id = 0n;
  }

  begin(userId, arenaId, content, result) {
    const db = this.db;
    db.NoQuery('create table if not exists ' + TABLE + '(' + DBParser.ParseFields.get_Item(TYPE) + ');');
    db.Query('select count(*), max(id) from ' + TABLE + ';');
    db.Read();
    this.id = (db.ReadInt(0) > 0 ? db.ReadInt64(1) : 0n) + 1n;
    const m = new profiler.BattleRecordProfiler();
    m.Id = this.id;
    m.UserId = BigInt(userId);
    m.ArenaUid = arenaId;
    m.CreatedDid = content;
    m.GameResult = JSON.stringify(result);
    m.IsReceived = 0;
    db.NoQuery('insert into ' + TABLE + '(id, nation_id, user_id, game_result, is_received, created_did, arena_uid)' +
               ' values (' + [m.Id, m.NationId, m.UserId, text(m.GameResult), m.IsReceived, m.CreatedDid, m.ArenaUid].join(', ') + ');');
    return m;
  }

  finish(result) {
    this.db.NoQuery('update ' + TABLE + ' set game_result = ' + text(JSON.stringify(result)) +
                    ', is_received = 1 where id = ' + this.id + ';');
    return this.read();
  }

  // The row as the row reader makes it into a message.
  read() {
    this.db.Query('select ' + DBParser.ParseFields.get_Item(TYPE) + ' from ' + TABLE + ' where id = ' + this.id + ';');
    if (!this.db.Read()) throw new Error('match record ' + this.id + ' is missing');
    return DBParser.Parse(TYPE, this.db);
  }

  // How many runs the records database has seen.
  static count(gi) {
    gi.ProfilerDB.Query('select count(*) from ' + TABLE + ';');
    return gi.ProfilerDB.Read() ? gi.ProfilerDB.ReadInt(0) : 0;
  }
}
