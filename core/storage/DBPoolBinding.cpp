// Scripts see every public member of DBPool under its own name. Native handles cross as
// 64-bit integers (BigInt) and are read-only: a script names a connection through the pool,
// it does not hand the library handles of its own making. The addresses the two statics take
// are checked by DBPool itself, never read as given.
#include <cstdint>
#include <string>

#include "core/script/Bind.h"
#include "core/storage/DBPool.h"

namespace GCore {
namespace {

int64_t handleValue(const void* handle) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(handle)); }
template <class P>
P addressOf(int64_t value) {
    return reinterpret_cast<P>(static_cast<intptr_t>(value));
}
std::optional<std::string> password(const std::string& text) {
    // A null password reaches here as "" (the binding's text rule): both mean no key.
    return text;
}

}  // namespace

void BindDBPool(script::Class<DBPool>& c) {
    using script::Defaults;
    c.Ctor<>()
        .Property("bPGConn", [](DBPool& p) { return handleValue(p.bPGConn); })
        .Property("bPGReadConn", [](DBPool& p) { return handleValue(p.bPGReadConn); })
        .Property("bConn", [](DBPool& p) { return handleValue(p.bConn); })
        .Property("bReader", [](DBPool& p) { return handleValue(p.bReader); })
        .Property("bWriter", [](DBPool& p) { return handleValue(p.bWriter); })
        .Field("bCode", &DBPool::bCode)
        .Field("bOnRowUpdate", &DBPool::bOnRowUpdate)
        .Property("bUpdateHook", [](DBPool& p) { return handleValue(reinterpret_cast<const void*>(p.bUpdateHook)); })
        .Method(
            "InitDB",
            [](DBPool& p, std::string path, bool readOnly, std::string passwd, int32_t maxpg, int32_t cacheS) {
                p.InitDB(path, readOnly, password(passwd), maxpg, cacheS);
            },
            Defaults(int32_t{0}, int32_t{100000}))
        .Method("ChangePassword", [](DBPool& p, std::string passwd) { p.ChangePassword(password(passwd)); })
        .Method("InitPGSQL", &DBPool::InitPGSQL)
        .Method("Query", &DBPool::Query)
        .Method("Read", &DBPool::Read)
        .Method("ReadDouble", &DBPool::ReadDouble)
        .Method("ReadInt", &DBPool::ReadInt)
        .Method("ReadInt64", &DBPool::ReadInt64)
        .Method("ReadText", &DBPool::ReadText)
        .Method("GetDouble", &DBPool::GetDouble)
        .Method("GetFloat", &DBPool::GetFloat)
        .Method("GetInt32", &DBPool::GetInt32)
        .Method("GetInt64", &DBPool::GetInt64)
        .Method("GetString", [](DBPool& p, int32_t i) { return p.GetString(i); })
        .Method("GetCode", &DBPool::GetCode)
        .Method("GetFieldCount", &DBPool::GetFieldCount)
        .Method("GetFieldName", &DBPool::GetFieldName)
        .Method("NoQuery", &DBPool::NoQuery)
        .Method("Transication", &DBPool::Transication)
        .Method("Commit", &DBPool::Commit)
        .Method("Rollback", &DBPool::Rollback)
        .Method("CheckError", &DBPool::CheckError)
        .Method("Close", &DBPool::Close)
        .Method("Dispose", &DBPool::Dispose)
        .Method("SetUpdateHook", &DBPool::SetUpdateHook)
        .Method("OnUpdate",
                [](int64_t userdata, int32_t func, int64_t db, int64_t tablen, int64_t rowid) {
                    DBPool::OnUpdate(addressOf<void*>(userdata), func, addressOf<const char*>(db),
                                     addressOf<const char*>(tablen), rowid);
                })
        .Method("UTF8ToString", [](int64_t nativestring, int32_t nativestringlen) {
            return DBPool::UTF8ToString(addressOf<const char*>(nativestring), nativestringlen);
        });
}

}  // namespace GCore
