#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The Spanish and English names of the seed commands; a stored seed name shown in the
// interface language. Any thread once the language is decided.
namespace SeedNames {

const QList<QPair<QString, QString>> &pairs(); // (Spanish, English), table order

// Under Spanish an English seed name gives its Spanish pair, under English the reverse;
// every other name comes back unchanged.
QString display(const QString &name);
// The Spanish form of an English seed name; other names unchanged.
QString spanishForm(const QString &name);

} // namespace SeedNames
