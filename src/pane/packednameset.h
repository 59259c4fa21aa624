#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// A set of names (or paths) packed into one buffer, each UTF-16 unit on its own as UTF-8
// would write it (one byte below 0x80, two below 0x800, else three; a surrogate alone
// too), so that a million of them cost a few dozen bytes each rather than a string object
// each. Exact: every unit comes back as it went in. Holds the names of selected rows
// while a large folder is read again; up to 4 GiB of packed names in all. Any thread, one
// at a time.
class PackedNameSet
{
public:
    // Room for entries names of bytes packed bytes in all (packedSize), so that a large
    // set never holds a grown buffer twice over.
    void reserve(qsizetype entries, qsizetype bytes);
    static qsizetype packedSize(QStringView name);
    // The most packed bytes a set holds: entries end at 32-bit offsets.
    static constexpr qsizetype maxBytes = qsizetype(0xffffffffu);
    // Adds a name; the entries are numbered 0, 1, ... in the order they were added.
    void append(QStringView name);
    qsizetype size() const { return qsizetype(m_ends.size()); }
    // Whether entry k is this name; cheap, without the index.
    bool equals(qsizetype k, QStringView name) const;
    // The entry holding this name, or -1. The first call after appending builds the
    // index (a few bytes per entry).
    qsizetype indexOf(QStringView name);
    // Slots visited in the index so far, building it and looking names up: about one
    // or two per name whatever the names are.
    qsizetype probes() const { return m_probes; }

private:
    QByteArrayView entry(qsizetype k) const;
    void buildIndex();

    std::vector<char> m_bytes;
    std::vector<quint32> m_ends; // the end of entry k in m_bytes
    std::vector<qint32> m_slots; // open addressing: entry + 1, 0 for an empty slot
    // The names come from outside (an archive can carry names made to collide): the index
    // hashes with the process's own random seed, so no list of names prepared in advance
    // can pile up in a few slots and make every lookup walk them all.
    size_t m_seed = 0;
    qsizetype m_probes = 0;
};
