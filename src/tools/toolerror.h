#pragma once

#include <QString>

#include <optional>
#include <utility>

// An error of a command-line tool: the tools' own errors carry the domain "Talvorandix"
// and a small fixed code per tool family; errors of the system keep the errno domain.
struct ToolError {
    static constexpr const char *talvorandixDomain = "Talvorandix";
    static constexpr const char *posixDomain = "POSIX";

    QString domain;
    int code = 0;
    QString message; // the localized description printed after "name: "

    static ToolError tool(int code, QString message)
    {
        return {QLatin1String(talvorandixDomain), code, std::move(message)};
    }
    static ToolError posix(int error);
};

// A value or the ToolError that kept a tool step from producing it.
template <typename T>
class ToolResult
{
public:
    ToolResult(T value) : m_value(std::move(value)) {}
    ToolResult(ToolError error) : m_error(std::move(error)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    T &value() { return *m_value; }
    const T &value() const { return *m_value; }
    const ToolError &error() const { return m_error; }

private:
    std::optional<T> m_value;
    ToolError m_error;
};
