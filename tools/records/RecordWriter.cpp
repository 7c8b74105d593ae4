/*
 * Builds both start-up records in memory and leaves writing them out to the caller. Unusable input
 * is refused with an exception before anything is returned, so a caller never holds half a record.
 */
#include "tools/records/RecordWriter.h"

#include <stdexcept>

#include "core/net/AESEncryptor.h"
#include "foundation/Md5Hex.h"

namespace records {

namespace {

void checkPiece(std::string_view piece) {
    if (piece.find_first_of("#=") != std::string_view::npos)
        throw std::invalid_argument("launch record item \"" + std::string(piece) + "\" holds \"#\" or \"=\"");
}

}  // namespace

std::string SignLaunchRecord(const Items& items, std::string_view salt, std::string_view signKey) {
    std::string body;
    for (std::size_t i = 0; i < items.size(); ++i) {
        checkPiece(items[i].first);
        checkPiece(items[i].second);
        if (i) body += '#';
        body += items[i].first + "=" + items[i].second;
    }
    checkPiece(signKey);
    // The salt enters the hash but not the record. Items a=1 and b=2 give "a=1#b=2#sign=" followed
    // by the MD5 of "a=1#b=2" plus the salt.
    std::string salted = body + std::string(salt);
    return body + "#" + std::string(signKey) + "=" + CoreExtensions::CalMD5(std::string_view(salted));
}

std::vector<uint8_t> SealServerConfig(const nlohmann::json& config, const std::string& keyText) {
    if (!config.is_object()) throw std::invalid_argument("server configuration must be a JSON object");
    const std::string text = config.dump();
    return AESEncryptor(keyText).AESEncrypt(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace records
