#include "pane/packednameset.h"

#include <QHashFunctions>

#include <bit>
#include <cstring>

namespace {

// Each unit stands alone, written as UTF-8 writes a code point of its value: a lead
// byte that gives the length and continuation bytes that no lead byte equals, so the
// packing of a whole name is exact and two names pack alike only when they are equal.
void pack(QStringView name, std::vector<char> &out)
{
    const size_t start = out.size();
    out.resize(start + size_t(PackedNameSet::packedSize(name)));
    char *at = out.data() + start;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            *at++ = char(u);
        } else if (u < 0x800) {
            *at++ = char(0xc0 | (u >> 6));
            *at++ = char(0x80 | (u & 0x3f));
        } else {
            *at++ = char(0xe0 | (u >> 12));
            *at++ = char(0x80 | ((u >> 6) & 0x3f));
            *at++ = char(0x80 | (u & 0x3f));
        }
    }
}

// The packed form of a name looked up, in a buffer of this thread.
QByteArrayView packedScratch(QStringView name)
{
    thread_local std::vector<char> scratch;
    scratch.clear();
    pack(name, scratch);
    return QByteArrayView(scratch.data(), qsizetype(scratch.size()));
}

size_t hashOf(QByteArrayView bytes, size_t seed)
{
    return qHashBits(bytes.data(), size_t(bytes.size()), seed);
}

} // namespace

qsizetype PackedNameSet::packedSize(QStringView name)
{
    qsizetype bytes = name.size();
    for (const QChar c : name)
        bytes += c.unicode() >= 0x800 ? 2 : c.unicode() >= 0x80 ? 1 : 0;
    return bytes;
}

void PackedNameSet::reserve(qsizetype entries, qsizetype bytes)
{
    m_ends.reserve(size_t(entries));
    m_bytes.reserve(size_t(bytes));
}

void PackedNameSet::append(QStringView name)
{
    pack(name, m_bytes);
    m_ends.push_back(quint32(m_bytes.size()));
    m_slots.clear();
}

QByteArrayView PackedNameSet::entry(qsizetype k) const
{
    const qsizetype start = k == 0 ? 0 : qsizetype(m_ends[size_t(k - 1)]);
    return QByteArrayView(m_bytes.data() + start, qsizetype(m_ends[size_t(k)]) - start);
}

bool PackedNameSet::equals(qsizetype k, QStringView name) const
{
    if (k < 0 || k >= size())
        return false;
    const QByteArrayView packed = entry(k);
    // Every unit packs to one byte or three: a length outside that range cannot match.
    if (packed.size() < name.size() || packed.size() > 3 * name.size())
        return false;
    return packedScratch(name) == packed;
}

void PackedNameSet::buildIndex()
{
    const size_t capacity = std::bit_ceil(size_t(size()) * 3 / 2 + 2);
    m_seed = QHashSeed::globalSeed();
    m_slots.assign(capacity, 0);
    for (qsizetype k = 0; k < size(); ++k) {
        size_t at = hashOf(entry(k), m_seed) & (capacity - 1);
        ++m_probes;
        while (m_slots[at] != 0) {
            at = (at + 1) & (capacity - 1);
            ++m_probes;
        }
        m_slots[at] = qint32(k + 1);
    }
}

qsizetype PackedNameSet::indexOf(QStringView name)
{
    if (size() == 0)
        return -1;
    if (m_slots.empty())
        buildIndex();
    const QByteArrayView packed = packedScratch(name);
    const size_t mask = m_slots.size() - 1;
    for (size_t at = hashOf(packed, m_seed) & mask; m_slots[at] != 0; at = (at + 1) & mask) {
        ++m_probes;
        const qsizetype k = m_slots[at] - 1;
        if (entry(k) == packed)
            return k;
    }
    return -1;
}
