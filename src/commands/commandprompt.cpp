/*
 * Builds a small modal dialog with the command's name, a line of explanation and one text field,
 * and turns the answer into an optional string. The constructor lays out the widgets and wires the
 * two buttons to accept and reject. The static ask runs that dialog to its end and reads the
 * field, so a caller needs no dialog object of its own.
 */
#include "commands/commandprompt.h"

#include "model/l10n.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

// The field is created without a parent and joins the dialog through the layouts below. A secret
// changes only the explanation, the echo mode and the placeholder.
CommandPrompt::CommandPrompt(const QString &commandName, bool secret, QWidget *parent)
    : QDialog(parent), m_field(new QLineEdit)
{
    setWindowTitle(commandName);
    setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(commandName);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // Command names are free text; as plain text, a name such as "<b>x</b>" shows as typed instead
    // of being read as markup.
    title->setTextFormat(Qt::PlainText);
    texts->addWidget(title);
    texts->addWidget(new QLabel(
        secret ? L10n::tr(QStringLiteral(
                              "Este comando necesita un dato (no se guarda en ningún sitio)."),
                          QStringLiteral("This command needs a value (it is not stored anywhere)."))
               : L10n::tr(QStringLiteral("Este comando necesita un dato."),
                          QStringLiteral("This command needs a value."))));
    m_field->setFixedSize(260, 24);
    if (secret) {
        m_field->setEchoMode(QLineEdit::Password);
        m_field->setPlaceholderText(
            L10n::tr(QStringLiteral("contraseña"), QStringLiteral("password")));
    }
    texts->addWidget(m_field);
    row->addLayout(texts);
    // Attaching the nested layouts to the dialog's own makes the dialog the parent of their
    // widgets, which are then deleted with it.
    layout->addLayout(row);
    auto *buttons = new QDialogButtonBox;
    QPushButton *go = buttons->addButton(L10n::tr(QStringLiteral("Continuar"),
                                                  QStringLiteral("Continue")),
                                         QDialogButtonBox::AcceptRole);
    buttons->addButton(L10n::tr(QStringLiteral("Cancelar"), QStringLiteral("Cancel")),
                       QDialogButtonBox::RejectRole);
    // Return in the field then counts as Continue.
    go->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_field->setFocus();
}

// Blocks in a nested event loop until the dialog closes. The parent is the active window, or none
// when the application has no active window.
std::optional<QString> CommandPrompt::ask(const QString &commandName, bool secret)
{
    CommandPrompt dialog(commandName, secret, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The text has to be copied out before the field is cleared.
    QString text = dialog.m_field->text();
    dialog.m_field->clear();
    // Only a truly empty field counts as no answer; a single space is passed on, since nothing is
    // trimmed.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
