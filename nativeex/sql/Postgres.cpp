// PostgreSQL family on libpq: a connection, the rows of its last query, and its last status.
#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nativeex/Boundary.h"
#include "nativeex/NativeEx.h"
#include "nativeex/sql/HandleTable.h"
#include "nativeex/sql/SqlEntryPoints.h"

namespace nx::sql {
namespace {

constexpr int32_t kConnectionFailed = 1;

struct PgConnection {
    PGconn* conn = nullptr;
    PGresult* rows = nullptr;  // result of the last query, read row by row
    int row = -1;              // current row of `rows`; -1 before the first
    bool onRow = false;
    int32_t code = 0;
    std::string error;

    void clearRows() {
        if (rows != nullptr) PQclear(rows);
        rows = nullptr;
        row = -1;
        onRow = false;
    }
    void fail(int32_t rc, const char* text) {
        code = rc;
        error = text != nullptr ? text : "";
        // libpq ends its messages with a line feed; the host appends its own punctuation.
        while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
        if (error.empty()) error = "postgresql error";
    }
    void succeed() {
        code = 0;
        error.clear();
    }
};

HandleTable<PgConnection> gPgConnections(0x61);

const char* const kBadHandle = "invalid postgresql handle";

// Lookups that leave the reason of a bad handle for nx_last_error.
PgConnection* findPg(void* handle, const char* entry) {
    PgConnection* pg = gPgConnections.get(handle);
    if (pg == nullptr) nx::setError(entry, "not a live PostgreSQL connection handle");
    return pg;
}
PgConnection* takePg(void* handle, const char* entry) {
    PgConnection* pg = gPgConnections.remove(handle);
    if (pg == nullptr) nx::setError(entry, "not a live PostgreSQL connection handle");
    return pg;
}

// Runs one text; on success returns the result (the caller owns it), else records the failure.
PGresult* execute(PgConnection& pg, const char* sql) {
    if (sql == nullptr) {
        pg.fail(PGRES_FATAL_ERROR, "statement text is null");
        return nullptr;
    }
    PGresult* result = PQexec(pg.conn, sql);
    ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) {
        pg.succeed();
        return result;
    }
    // The server's primary message, like SQLite's own text; the full report adds the severity,
    // the statement line and a caret, which belong to a terminal.
    const char* primary = result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary != nullptr) {
        pg.fail(status, primary);
    } else {
        pg.fail(status, result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(pg.conn));
    }
    if (result != nullptr) PQclear(result);
    return nullptr;
}

int32_t run(PgConnection& pg, const char* sql) {
    PGresult* result = execute(pg, sql);
    if (result == nullptr) return pg.code;
    PQclear(result);
    return 0;
}

PgConnection* live(void* handle, const char* entry) {
    PgConnection* pg = findPg(handle, entry);
    return pg != nullptr && pg->conn != nullptr ? pg : nullptr;
}

// Text of a column of the current row, or null for NULL, no row or an index out of range.
const char* cell(void* handle, int32_t idx, const char* entry) {
    PgConnection* pg = live(handle, entry);
    if (pg == nullptr || !pg->onRow || idx < 0 || idx >= PQnfields(pg->rows)) return nullptr;
    if (PQgetisnull(pg->rows, pg->row, idx)) return nullptr;
    return PQgetvalue(pg->rows, pg->row, idx);
}

// Integers come as text; booleans as "t"/"f". Anything else unparsable reads as 0.
int64_t toInt64(const char* text) {
    if (text == nullptr) return 0;
    if (std::strcmp(text, "t") == 0) return 1;
    int64_t value = 0;
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec == std::errc() && ptr == end) return value;
    return static_cast<int64_t>(std::strtod(text, nullptr));
}

}  // namespace
}  // namespace nx::sql

using namespace nx::sql;

extern "C" {

void* OpenPGSQL(const char* info) {
    try {
        auto* pg = new PgConnection;
        pg->conn = PQconnectdb(info != nullptr ? info : "");
        if (pg->conn == nullptr) {
            pg->fail(kConnectionFailed, "out of memory");
        } else if (PQstatus(pg->conn) != CONNECTION_OK) {
            pg->fail(kConnectionFailed, PQerrorMessage(pg->conn));
        }
        return gPgConnections.add(pg);
    } catch (...) {
        return nullptr;
    }
}

int32_t GetPGCode(void* handle) {
    PgConnection* pg = findPg(handle, "GetPGCode");
    return pg != nullptr ? pg->code : kPgBadHandle;
}

const char* GetPGError(void* handle) {
    PgConnection* pg = findPg(handle, "GetPGError");
    return pg != nullptr ? pg->error.c_str() : kBadHandle;
}

void PGQuery(void* handle, const char* sql) {
    PgConnection* pg = live(handle, "PGQuery");
    if (pg == nullptr) return;
    try {
        pg->clearRows();
        pg->rows = execute(*pg, sql);
    } catch (...) {
        pg->fail(PGRES_FATAL_ERROR, "out of memory");
    }
}

int32_t PGRead(void* handle) {
    PgConnection* pg = live(handle, "PGRead");
    if (pg == nullptr) return kPgBadHandle;
    pg->onRow = false;
    if (pg->rows == nullptr) return 0;
    if (pg->row + 1 >= PQntuples(pg->rows)) {
        pg->row = PQntuples(pg->rows);
        return 0;
    }
    ++pg->row;
    pg->onRow = true;
    return 1;
}

double PGReadDouble(void* handle, int32_t idx) {
    const char* text = cell(handle, idx, "PGReadDouble");
    if (text == nullptr) return 0.0;
    if (std::strcmp(text, "t") == 0) return 1.0;
    return std::strtod(text, nullptr);
}

int32_t PGReadInt32(void* handle, int32_t idx) {
    return static_cast<int32_t>(toInt64(cell(handle, idx, "PGReadInt32")));
}

int64_t PGReadInt64(void* handle, int32_t idx) { return toInt64(cell(handle, idx, "PGReadInt64")); }

const char* PGReadText(void* handle, int32_t idx) { return cell(handle, idx, "PGReadText"); }

int32_t GetPGFieldCount(void* handle) {
    PgConnection* pg = live(handle, "GetPGFieldCount");
    return pg != nullptr && pg->rows != nullptr ? PQnfields(pg->rows) : 0;
}

const char* GetPGFieldName(void* handle, int32_t idx) {
    PgConnection* pg = live(handle, "GetPGFieldName");
    if (pg == nullptr || pg->rows == nullptr || idx < 0 || idx >= PQnfields(pg->rows)) return nullptr;
    return PQfname(pg->rows, idx);
}

int32_t PGNoQuery(void* handle, const char* sql) {
    PgConnection* pg = live(handle, "PGNoQuery");
    if (pg == nullptr) return kPgBadHandle;
    try {
        return run(*pg, sql);
    } catch (...) {
        return pg->code = PGRES_FATAL_ERROR;
    }
}

int32_t PGTransication(void* handle, const char* sql) {
    PgConnection* pg = live(handle, "PGTransication");
    if (pg == nullptr) return kPgBadHandle;
    try {
        if (PQtransactionStatus(pg->conn) == PQTRANS_IDLE) {
            int32_t rc = run(*pg, "BEGIN");
            if (rc != 0) return rc;
        }
        return run(*pg, sql);
    } catch (...) {
        return pg->code = PGRES_FATAL_ERROR;
    }
}

int32_t PGCommit(void* handle) {
    PgConnection* pg = live(handle, "PGCommit");
    if (pg == nullptr) return kPgBadHandle;
    try {
        PGTransactionStatusType state = PQtransactionStatus(pg->conn);
        if (state == PQTRANS_IDLE) {
            pg->succeed();
            return 0;
        }
        // COMMIT of a transaction in which a statement failed rolls back and still answers
        // success: report it as the failure it is.
        bool aborted = state == PQTRANS_INERROR;
        int32_t rc = run(*pg, "COMMIT");
        if (rc == 0 && aborted) {
            pg->fail(PGRES_FATAL_ERROR, "transaction was aborted by an earlier error and has been rolled back");
            return pg->code;
        }
        return rc;
    } catch (...) {
        return pg->code = PGRES_FATAL_ERROR;
    }
}

void PGRollback(void* handle) {
    PgConnection* pg = live(handle, "PGRollback");
    if (pg == nullptr) return;
    try {
        if (PQtransactionStatus(pg->conn) != PQTRANS_IDLE) run(*pg, "ROLLBACK");
    } catch (...) {
        pg->code = PGRES_FATAL_ERROR;
    }
}

int32_t PGClose(void* handle) {
    PgConnection* pg = takePg(handle, "PGClose");
    if (pg == nullptr) return kPgBadHandle;
    pg->clearRows();
    if (pg->conn != nullptr) PQfinish(pg->conn);
    delete pg;
    return 0;
}

}  // extern "C"
