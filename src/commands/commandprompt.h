#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;

// The modal question a command asks before it runs: a plain value ("TX_ASK") or a secret
// one ("TX_PROMPT", typed hidden). Main thread.
class CommandPrompt : public QDialog
{
    Q_OBJECT
public:
    CommandPrompt(const QString &commandName, bool secret, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }

    // Asks and gives the text exactly as typed; nothing on Cancel or an empty field.
    static std::optional<QString> ask(const QString &commandName, bool secret);

private:
    QLineEdit *m_field;
};
