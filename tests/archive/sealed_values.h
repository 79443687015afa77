#pragma once
// Values sealed and opened whole, as a protected archive stores them: chunk by chunk along the
// blob transfer's ladder, for tests that make or read such values past the program.

#include "archive/archive_keys.h"
#include "archive/blob_transfer.h"

#include <QByteArray>

#include <optional>

namespace vimo::testing {

// The stored bytes of `plain` sealed under `binding`; empty when sealing failed.
inline QByteArray SealValue(const keys::DataKey& key, const QByteArray& binding,
                            const QByteArray& plain) {
    keys::Sealer sealer(key, binding);
    QByteArray stored;
    QByteArray sealed;
    if (!sealer.Start(stored))
        return {};
    qsizetype offset = 0;
    do {
        const int32_t size = ChunkSize(plain.size() - offset);
        if (!sealer.Seal(plain.mid(offset, size), offset + size == plain.size(), sealed))
            return {};
        stored += sealed;
        offset += size;
    } while (offset < plain.size());
    return stored;
}

// The plain bytes of a stored value of plainSize bytes, or nullopt when it does not open.
inline std::optional<QByteArray> OpenValue(const keys::DataKey& key, const QByteArray& binding,
                                           const QByteArray& stored, qsizetype plainSize) {
    if (stored.size() != keys::SealedLength(plainSize))
        return std::nullopt;
    keys::Opener opener(key, binding);
    if (!opener.Start(stored.left(keys::kHeaderSize)))
        return std::nullopt;
    QByteArray plain;
    qsizetype offset = 0;
    qsizetype at = keys::kHeaderSize;
    do {
        const int32_t size = ChunkSize(plainSize - offset);
        QByteArray chunk;
        if (!opener.Open(stored.mid(at, size + keys::kChunkOverhead), offset + size == plainSize,
                         chunk))
            return std::nullopt;
        plain += chunk;
        offset += size;
        at += size + keys::kChunkOverhead;
    } while (offset < plainSize);
    return plain;
}

} // namespace vimo::testing
