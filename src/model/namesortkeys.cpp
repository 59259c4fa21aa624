#include "model/namesortkeys.h"

#include <QLocale>

#include <unicode/ucol.h>

#include <cstring>
#include <memory>

namespace {

struct CollatorCloser {
    void operator()(UCollator *collator) const { ucol_close(collator); }
};
using Collator = std::unique_ptr<UCollator, CollatorCloser>;

// Set up as QCollator sets up ICU for a numeric, case-insensitive collator of the same
// locale, so these keys order names exactly as its sort keys do. The C/POSIX locale has
// no collation rules of its own and borrows English's, as the listing's collator does.
Collator openCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    const QByteArray name = locale.bcp47Name().toLatin1().replace('-', '_');
    UErrorCode status = U_ZERO_ERROR;
    Collator collator(ucol_open(name.constData(), &status));
    if (U_FAILURE(status))
        return nullptr;
    ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return U_FAILURE(status) ? nullptr : std::move(collator);
}

} // namespace

NameSortKeys::NameSortKeys(qsizetype count) : m_keys(size_t(count), 0) {}

void NameSortKeys::build(const QList<FileItem> &items, qsizetype from, qsizetype to)
{
    const Collator collator = openCollator();
    // Not value-initialised, and never shrunk to fit: only the bytes of keys are touched,
    // and no key is copied once more beside the keys themselves while a listing is at its
    // largest. The room left over lives only as long as the sort.
    size_t capacity = size_t(to - from) * 48;
    std::unique_ptr<char[]> buffer(new char[capacity]);
    // Each key's offset waits in its own slot until the buffer stops moving.
    size_t used = 0;
    for (qsizetype i = from; i < to; ++i) {
        const QString &name = items.at(i).displayName();
        m_keys[size_t(i)] = used;
        for (;;) {
            const size_t room = capacity - used;
            size_t length;
            if (collator) {
                // The length counts the terminating zero byte.
                length = size_t(ucol_getSortKey(collator.get(),
                                                reinterpret_cast<const UChar *>(name.constData()),
                                                int(name.size()),
                                                reinterpret_cast<uint8_t *>(buffer.get() + used),
                                                int(std::min<size_t>(room, INT_MAX))));
            } else {
                // No collator for this locale: code point order, as QCollator falls back to.
                const QByteArray bytes = name.toUtf8();
                length = size_t(bytes.size()) + 1;
                if (length <= room)
                    std::memcpy(buffer.get() + used, bytes.constData(), length);
            }
            if (length <= room) {
                used += length;
                break;
            }
            capacity = std::max(capacity * 2, used + length);
            std::unique_ptr<char[]> grown(new char[capacity]);
            std::memcpy(grown.get(), buffer.get(), used);
            buffer = std::move(grown);
        }
    }
    const auto base = reinterpret_cast<std::uintptr_t>(buffer.get());
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_buffers.push_back(std::move(buffer));
    }
    for (qsizetype i = from; i < to; ++i)
        m_keys[size_t(i)] += base;
}
