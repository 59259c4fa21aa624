#pragma once

#include <QByteArray>

#include <optional>

// The decoded form of a stored list, decoded again only when the stored bytes change. The
// stores are read on every use (a bar rebuild, each file opened), and a large list takes
// seconds to decode. One per store; main thread.
template <typename T>
class DecodeOnce
{
public:
    template <typename Decode>
    const std::optional<T> &get(const QByteArray &data, Decode decode)
    {
        // The buffer held here is never reused for other bytes, so the same buffer means
        // the same data; other buffers are compared by content before decoding again.
        const bool same = m_decoded
                          && ((data.constData() == m_data.constData()
                               && data.size() == m_data.size())
                              || data == m_data);
        if (!same) {
            m_value = decode(data);
            m_decoded = true;
        }
        m_data = data;
        return m_value;
    }

private:
    QByteArray m_data;
    std::optional<T> m_value;
    bool m_decoded = false;
};
