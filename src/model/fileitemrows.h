#pragma once

#include "model/fileitem.h"

#include <QList>

#include <compare>
#include <iterator>
#include <memory>
#include <vector>

// The rows a folder model shows: a listing whole, or the records of a listing at some of
// its positions (a filter's matches, ascending), without copying any record. A copy
// shares the listing and the positions, so a view can hold the rows as cheaply as a
// QList. Read-only; labels read late are written into the listing's records in place by
// the main thread, where every holder sees them.
class FileItemRows
{
public:
    using Positions = std::vector<quint32>;

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = FileItem;
        using difference_type = qsizetype;
        using pointer = const FileItem *;
        using reference = const FileItem &;

        const_iterator() = default;
        const_iterator(const FileItemRows *rows, qsizetype row) : m_rows(rows), m_row(row) {}
        reference operator*() const { return m_rows->at(m_row); }
        pointer operator->() const { return &m_rows->at(m_row); }
        reference operator[](difference_type n) const { return m_rows->at(m_row + n); }
        const_iterator &operator++()
        {
            ++m_row;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++m_row;
            return was;
        }
        const_iterator &operator--()
        {
            --m_row;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator was = *this;
            --m_row;
            return was;
        }
        const_iterator &operator+=(difference_type n)
        {
            m_row += n;
            return *this;
        }
        const_iterator &operator-=(difference_type n)
        {
            m_row -= n;
            return *this;
        }
        const_iterator operator+(difference_type n) const { return {m_rows, m_row + n}; }
        const_iterator operator-(difference_type n) const { return {m_rows, m_row - n}; }
        friend const_iterator operator+(difference_type n, const const_iterator &it)
        {
            return it + n;
        }
        difference_type operator-(const const_iterator &other) const { return m_row - other.m_row; }
        bool operator==(const const_iterator &other) const { return m_row == other.m_row; }
        auto operator<=>(const const_iterator &other) const { return m_row <=> other.m_row; }

    private:
        const FileItemRows *m_rows = nullptr;
        qsizetype m_row = 0;
    };
    using iterator = const_iterator;
    using value_type = FileItem;
    using size_type = qsizetype;

    FileItemRows() = default;
    // Every record of listing is a row.
    FileItemRows(QList<FileItem> listing); // NOLINT: a listing is its own rows
    // The records of listing at positions, which ascend and lie within the listing.
    FileItemRows(QList<FileItem> listing, std::shared_ptr<const Positions> positions);

    qsizetype size() const { return m_size; }
    qsizetype count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const FileItem &at(qsizetype row) const
    {
        return m_data[m_positions ? qsizetype(m_positions->data()[row]) : row];
    }
    const FileItem &operator[](qsizetype row) const { return at(row); }
    const FileItem &first() const { return at(0); }
    const FileItem &last() const { return at(m_size - 1); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // The listing's position of a row; the row of a listing position, -1 when it is not
    // shown (a binary search over the positions when filtered).
    qsizetype positionOf(qsizetype row) const
    {
        return m_positions ? qsizetype(m_positions->data()[row]) : row;
    }
    qsizetype rowOfPosition(qsizetype position) const;
    // Whether both are rows of the same listing, so that a record's position names it in
    // both. A listing held by rows is never reordered in place, so its storage is its
    // identity.
    bool sharesListingWith(const FileItemRows &other) const
    {
        return m_data && m_data == other.m_data;
    }
    // The same rows of the same listing.
    bool isSameAs(const FileItemRows &other) const
    {
        return sharesListingWith(other) && m_size == other.m_size
               && m_positions == other.m_positions;
    }
    // Every record the rows are drawn from, shown or not.
    const QList<FileItem> &listing() const { return m_listing; }
    // Whether letting go of these rows frees the listing's records.
    bool holdsListingAlone() const { return m_listing.isDetached(); }

    // The rows as a list: the listing itself when every record is a row, else copies.
    QList<FileItem> toList() const;

private:
    QList<FileItem> m_listing;
    std::shared_ptr<const Positions> m_positions; // null when every record is a row
    const FileItem *m_data = nullptr;
    qsizetype m_size = 0;
};
