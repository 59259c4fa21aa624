/*
 * Checks how CommandStore reads, writes, seeds and migrates the list of custom commands, mostly by
 * placing raw values in UserDefaults and comparing what comes back. CommandStore::commands() is
 * the call that seeds or migrates, so a test sets the interface language, the seed version and the
 * stored list before its first read. setCommands() is the write path, which posts a notification
 * and sets unreadable data aside before replacing it. Settings, interface language and recorded
 * alerts are shared by the tests, and init() resets them. The remaining tests cover the colour
 * parser, the palette and the translation of seed names for display.
 */
#include "commands/commandcolors.h"
#include "commands/commandstore.h"
#include "commands/seedcommands.h"
#include "commands/seednames.h"
#include "commandstestsupport.h"
#include "platform/alert.h"
#include "platform/notificationcenter.h"
#include "support/scriptedalerts.h"
#include "support/testsupport.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace {

// Leaves colour and category unset, so a command built here also serves as the case of absent
// optional values. The script defaults to "true" because most tests look only at names.
CustomCommand command(const QString &name, const QString &script = QStringLiteral("true"))
{
    CustomCommand c;
    c.name = name;
    c.script = script;
    return c;
}

// Reduces a list to its names in list order, so one comparison checks content, order and
// duplicates together.
QStringList names(const QList<CustomCommand> &list)
{
    QStringList n;
    for (const CustomCommand &c : list)
        n.append(c.name);
    return n;
}

// Writes the list and its version straight into the settings, bypassing CommandStore. That way an
// old version number is still in place when the next commands() call decides whether to migrate.
void storeRaw(const QList<CustomCommand> &list, int version)
{
    UserDefaults::standard().setValue(QStringLiteral("customCommands"),
                                      CustomCommand::encodeList(list));
    UserDefaults::standard().setValue(QStringLiteral("commandsSeedVersion"), version);
}

// Both ends are inclusive and count from 1, so seedNames(1, 40) is the full list and seed n sits
// at index n - 1. The names come out in the language active at the time of the call, so
// useLanguage() has to come first.
QStringList seedNames(int from, int to)
{
    QStringList n;
    for (int i = from; i <= to; ++i)
        n.append(SeedCommands::name(i));
    return n;
}

} // namespace

class CommandStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, but after the
    // _data function has run. Language switches made while building rows therefore don't reach the
    // test body, which starts in English.
    void init()
    {
        clearCommandSettings();
        useLanguage(false);
        m_alerts.clear();
    }

    void roundTripKeepsOrderAndLeavesAbsentKeysOut()
    {
        // Version 9 marks the stored data as current. Without it the first commands() call would
        // seed or migrate and the comparisons below would see another list.
        UserDefaults::standard().setValue(QStringLiteral("commandsSeedVersion"), 9);
        // Quotes, a slash and a non-ASCII letter in the script make the round trip depend on
        // correct JSON escaping and UTF-8.
        CustomCommand a = command(QStringLiteral("A"), QStringLiteral("echo \"a\" / é"));
        a.color = QStringLiteral("#12AB34");
        a.category = QStringLiteral("Photos");
        const CustomCommand b = command(QStringLiteral("B"));
        // The spy has to be connected before the write. The count is checked without waiting, so
        // the notification must be posted before setCommands() returns.
        QSignalSpy changed(&NotificationCenter::shared(), &NotificationCenter::posted);
        CommandStore::setCommands({a, b});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("Talvorandix.commandsChanged"));

        const QList<CustomCommand> read = CommandStore::commands();
        QCOMPARE(read.size(), 2);
        QCOMPARE(read[0].id, a.id);
        QCOMPARE(read[0].script, a.script);
        QCOMPARE(read[0].color, a.color);
        QCOMPARE(read[0].category, a.category);
        QCOMPARE(read[1].name, QStringLiteral("B"));
        // The optionals must come back without a value, not holding an empty string.
        QVERIFY(!read[1].color && !read[1].category);

        // Looks at the raw JSON, because the decoder reads a null colour and a missing one alike
        // and could not tell whether the key was left out.
        const QJsonArray json = QJsonDocument::fromJson(*UserDefaults::standard().dataValue(
                                                            QStringLiteral("customCommands")))
                                    .array();
        QVERIFY(!json[1].toObject().contains(QStringLiteral("color")));
        QVERIFY(!json[1].toObject().contains(QStringLiteral("category")));
        // Ids are stored in upper case without braces, whereas QUuid::toString() alone gives lower
        // case.
        QCOMPARE(json[0].toObject()[QStringLiteral("id")].toString(),
                 a.id.toString(QUuid::WithoutBraces).toUpper());

        CommandStore::setCommands({});
        // An empty list is stored as "[]" and not by removing the key, so a user who deleted all
        // commands differs from one who never had any.
        QCOMPARE(*UserDefaults::standard().dataValue(QStringLiteral("customCommands")),
                 QByteArray("[]"));
        QVERIFY(CommandStore::commands().isEmpty()); // and no seeding again
    }

    // Each row gives raw stored bytes and the number of commands expected from them. A count of 0
    // means the whole list was refused, since none of the rows holds a valid empty list.
    void decodingIsAllOrNothing_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("count");
        const QByteArray good =
            R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"ok","script":"x"})";
        QTest::newRow("valid") << "[" + good + "]" << 1;
        QTest::newRow("lower-case id") << QByteArray(
            R"([{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","name":"n","script":"s"}])")
                                       << 1;
        // Unknown keys are ignored, and null for an optional value counts as absent. The
        // wrong-type row further down shows that a number in the same place refuses the list.
        QTest::newRow("extra key and null colour") << QByteArray(
            R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"n","script":"s","icon":"x","color":null,"category":null}])")
                                                   << 1;
        // The first element is valid, so an element-by-element decoder would return 1 here. The
        // expected 0 shows that one bad element refuses them all.
        QTest::newRow("one without name")
            << "[" + good + R"(,{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FE","script":"s"}])" << 0;
        QTest::newRow("id not a UUID")
            << "[" + good + R"(,{"id":"nope","name":"n","script":"s"}])" << 0;
        // QUuid itself parses ids with braces, so refusing them takes a check beyond a plain QUuid
        // conversion.
        QTest::newRow("braced id") << QByteArray(
            R"([{"id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}","name":"n","script":"s"}])")
                                   << 0;
        QTest::newRow("number as script") << QByteArray(
            R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"n","script":3}])")
                                          << 0;
        QTest::newRow("colour of wrong type") << QByteArray(
            R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"n","script":"s","color":1}])")
                                              << 0;
        QTest::newRow("not JSON") << QByteArray("[{") << 0;
        QTest::newRow("object, not list") << QByteArray("{}") << 0;
    }
    void decodingIsAllOrNothing()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, count);
        // With the current version stored, an unreadable list reads as empty. With an older one
        // the store would seed over it, as unreadableCommandsAreKeptBeforeBeingReplaced() shows.
        UserDefaults::standard().setValue(QStringLiteral("commandsSeedVersion"), 9);
        UserDefaults::standard().setValue(QStringLiteral("customCommands"), json);
        const QList<CustomCommand> read = CommandStore::commands();
        QCOMPARE(read.size(), count);
        // The row with a null colour is among those with a count of 1, so this also checks that
        // null turns into no value.
        if (count)
            QVERIFY(!read[0].color);
        // Reading never touches what is stored.
        QCOMPARE(*UserDefaults::standard().dataValue(QStringLiteral("customCommands")), json);
    }

    // Reading bad data only returns an empty list; the write that would overwrite it makes the
    // copy and tells the user. The second half checks the same for the write that seeding does
    // from within commands().
    void unreadableCommandsAreKeptBeforeBeingReplaced()
    {
        const QByteArray bad = R"([{"id":"x","name":"Mine","script":"do-something"}])";
        UserDefaults::standard().setValue(QStringLiteral("commandsSeedVersion"), 9);
        UserDefaults::standard().setValue(QStringLiteral("customCommands"), bad);
        QVERIFY(CommandStore::commands().isEmpty());
        CommandStore::setCommands({command(QStringLiteral("New"))});
        QCOMPARE(*UserDefaults::standard().dataValue(QStringLiteral("customCommandsUnreadable")),
                 bad);
        // Polls while running the event loop, since the alert need not be there when setCommands()
        // returns.
        QTRY_COMPARE(m_alerts.size(), 1);
        QVERIFY(m_alerts[0].informativeText.contains(QStringLiteral("customCommandsUnreadable")));
        // The next write finds readable data: no second copy, no second message.
        CommandStore::setCommands({});
        // Gives a late alert time to arrive. Without the wait, the count below could still be 1
        // merely because a second message had not been delivered.
        QTest::qWait(20);
        QCOMPARE(m_alerts.size(), 1);

        // Seeding over unreadable data of an older version keeps it too.
        clearCommandSettings();
        m_alerts.clear();
        UserDefaults::standard().setValue(QStringLiteral("customCommands"), bad);
        // Version 5 is older than 9, so the read seeds. The bad list contributes nothing, which
        // leaves exactly the 40 seeds.
        UserDefaults::standard().setValue(QStringLiteral("commandsSeedVersion"), 5);
        QCOMPARE(CommandStore::commands().size(), 40);
        QCOMPARE(*UserDefaults::standard().dataValue(QStringLiteral("customCommandsUnreadable")),
                 bad);
        QTRY_COMPARE(m_alerts.size(), 1);
    }

    // A list edited by hand into the settings file, without the stored type: the copy
    // holds that list as it was written, not an empty stand-in.
    void handEditedCommandsAreKeptAsWritten()
    {
        const QString original = UserDefaults::standard().fileName();
        // A failing QCOMPARE returns from the function at once, so the guard is what brings the
        // original settings path back for the following tests.
        const auto restore = qScopeGuard([&] { UserDefaults::setStandardPath(original); });
        const QString path = TestSupport::root() + QStringLiteral("/hand-edited/defaults.json");
        const QByteArray list = R"([{"name": "Mine", "script": "do-something"}])";
        // The version is written in the typed form, an object with "type" and "value", while the
        // list is a bare array. The version is thus read as 9 and only the list is unreadable.
        QVERIFY(TestSupport::writeFile(
            path, R"({"commandsSeedVersion": {"type": "int", "value": "9"}, "customCommands": )"
                      + list + "}"));
        UserDefaults::setStandardPath(path);
        QVERIFY(CommandStore::commands().isEmpty());
        CommandStore::setCommands({command(QStringLiteral("New"))});
        QTRY_COMPARE(m_alerts.size(), 1);
        QVERIFY(m_alerts[0].informativeText.contains(QStringLiteral("customCommandsUnreadable")));
        // Reads the settings file itself, as the copy is expected there as a plain JSON array.
        // Comparing parsed values keeps differences in whitespace from mattering.
        const QJsonObject root = QJsonDocument::fromJson(TestSupport::readFile(path)).object();
        QCOMPARE(root.value(u"customCommandsUnreadable"),
                 QJsonValue(QJsonDocument::fromJson(list).array()));
        QCOMPARE(names(CommandStore::commands()), QStringList{QStringLiteral("New")});
    }

    // Covers the three kinds of stored colour: a palette key, a hex string and nothing usable.
    // Keys are matched with their exact case, while hex digits may have either case.
    void colorForStoredValues_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: absent
        QTest::addColumn<QString>("expected"); // "#RRGGBB", or empty for none
        QTest::newRow("absent") << QVariant() << QString();
        QTest::newRow("empty") << QVariant(QString()) << QString();
        QTest::newRow("other case") << QVariant(QStringLiteral("Blue")) << QString();
        QTest::newRow("unknown") << QVariant(QStringLiteral("blau")) << QString();
        // The expected value is taken from systemColor(), so the row checks that the key leads to
        // that colour without fixing its shade here.
        QTest::newRow("key") << QVariant(QStringLiteral("blue"))
                             << CommandColors::hexString(
                                    CommandColors::systemColor(QStringLiteral("blue")));
        QTest::newRow("hex") << QVariant(QStringLiteral("#FF0000")) << QStringLiteral("#FF0000");
        QTest::newRow("hex lower")
            << QVariant(QStringLiteral("#ff0000")) << QStringLiteral("#FF0000");
        // Six characters are needed after the "#". This row has three and the next one seven, and
        // both give no colour.
        QTest::newRow("short") << QVariant(QStringLiteral("#F00")) << QString();
        QTest::newRow("long") << QVariant(QStringLiteral("#FF00000")) << QString();
        QTest::newRow("not hex") << QVariant(QStringLiteral("#GG0000")) << QString();
        // Digits are read up to the first character that isn't hex, so "12zz34" yields 0x12, which
        // is #000012. "GG0000" has no leading digit at all and gives none.
        QTest::newRow("digits then junk")
            << QVariant(QStringLiteral("#12zz34")) << QStringLiteral("#000012");
        // "0xABCD" has the required six characters. The prefix is accepted as part of the number,
        // whose value 0xABCD fills up to #00ABCD.
        QTest::newRow("0x prefix")
            << QVariant(QStringLiteral("#0xABCD")) << QStringLiteral("#00ABCD");
        // The blank counts towards the six characters but is skipped when reading, so the value is
        // 0x12345, or #012345.
        QTest::newRow("blank first")
            << QVariant(QStringLiteral("# 12345")) << QStringLiteral("#012345");
    }
    void colorForStoredValues()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        // An invalid QVariant stands for an absent value and becomes nullopt. The empty string
        // stays a separate input, though both must give no colour.
        const std::optional<QString> value = stored.isValid()
                                                 ? std::optional<QString>(stored.toString())
                                                 : std::nullopt;
        const std::optional<QColor> c = CommandColors::color(value);
        QCOMPARE(c.has_value(), !expected.isEmpty());
        if (c)
            QCOMPARE(CommandColors::hexString(*c), expected);
    }

    // Row 0 is the entry for no colour, with neither key nor colour, and rows 1 to 12 follow the
    // key order below. A label index is therefore one more than its index in keys: "teal" is
    // keys[6] and its label is rows[7].
    void paletteAndHexString()
    {
        const auto &rows = CommandColors::all();
        QCOMPARE(rows.size(), 13);
        QVERIFY(!rows[0].key && !rows[0].color);

        const QStringList keys{"blue", "green", "orange", "red",   "purple", "yellow",
                               "teal", "pink",  "indigo", "brown", "mint",   "cyan"};
        for (int i = 1; i < 13; ++i) {
            QCOMPARE(*rows[i].key, keys[i - 1]);
            QVERIFY(rows[i].color && rows[i].color->isValid());
        }
        // One set of labels for both interface languages.
        for (bool spanish : {true, false}) {
            useLanguage(spanish);
            QCOMPARE(rows[7].name, QStringLiteral("Turquesa"));
            QCOMPARE(rows[9].name, QStringLiteral("Índigo"));
            QCOMPARE(rows[6].name, QStringLiteral("Amarillo"));
            QCOMPARE(rows[0].name, QStringLiteral("—"));
        }
        // Half of 255 is 127.5, and the expected 7F is 127. The channel is cut off, not rounded,
        // as rounding up would give 80.
        QCOMPARE(CommandColors::hexString(QColor::fromRgbF(1, 0.5, 0)), QStringLiteral("#FF7F00"));
        QCOMPARE(CommandColors::hexString(*CommandColors::colorFromHex(QStringLiteral("#12AB34"))),
                 QStringLiteral("#12AB34"));
    }

    void firstStartSeedsInTheInterfaceLanguage_data()
    {
        QTest::addColumn<bool>("spanish");
        QTest::newRow("English") << false;
        QTest::newRow("Spanish") << true;
    }
    // init() has removed the list and the version, so the first commands() call sees a first
    // start. It must return the 40 seeds and also record version 9 and the seeded flag.
    void firstStartSeedsInTheInterfaceLanguage()
    {
        QFETCH(bool, spanish);
        useLanguage(spanish);
        const QList<CustomCommand> list = CommandStore::commands();
        QCOMPARE(list.size(), 40);
        QCOMPARE(*UserDefaults::standard().integerValue(QStringLiteral("commandsSeedVersion")), 9);
        QCOMPARE(*UserDefaults::standard().boolValue(QStringLiteral("commandsSeeded")), true);
        // Index 4 is seed 5 and index 19 is seed 20. Their names differ between the languages, so
        // they show which language was used.
        QCOMPARE(list[4].name,
                 spanish ? QStringLiteral("ZIP individual") : QStringLiteral("Zip each"));
        QCOMPARE(list[19].name,
                 spanish ? QStringLiteral("ZIP con contraseña") : QStringLiteral("Password ZIP"));
        // The script is translated too, not only the name: its text holds a different word in each
        // language.
        QVERIFY(list[19].script.contains(spanish ? QStringLiteral("protegido")
                                                 : QStringLiteral("protected")));
        QVERIFY(list[19].script.contains(QStringLiteral("TX_PROMPT")));
        QCOMPARE(*list[0].color, QStringLiteral("blue"));
        QVERIFY(!list[6].color);
        QVERIFY(!list[0].category);
        QCOMPARE(names(list), seedNames(1, 40));
        // These are seed numbers counted from 1, hence the n - 1 for the list index.
        for (int n : {21, 40})
            QVERIFY(list[n - 1].script.contains(QStringLiteral("TX_ASK")));
        for (int n : {32, 39})
            QVERIFY(list[n - 1].script.contains(QStringLiteral("TX_NOTIFY")));
        // Distinct ids.
        QSet<QUuid> ids;
        // The set drops duplicates, so a size of 40 proves that no two seeds share an id.
        for (const CustomCommand &c : list)
            ids.insert(c.id);
        QCOMPARE(ids.size(), 40);
    }

    void migration_data()
    {
        QTest::addColumn<bool>("spanish");
        QTest::addColumn<int>("version");
        QTest::addColumn<QStringList>("stored"); // names; "name|script" sets a script
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("expected"); // names after the migration

        // Seed names depend on the language, and this function runs before init(), so the lambda
        // sets English itself.
        const QStringList all40 = [] {
            useLanguage(false);
            return seedNames(1, 40);
        }();
        // At version 1 a list made up only of first seeds holds nothing of the user's and is
        // replaced by the full set. The empty list in the next row is treated the same way.
        QTest::newRow("v1 only first seeds: replaced")
            << false << 1 << QStringList{"Resize 1600px", "Quick note"} << QStringList() << all40;
        QTest::newRow("v1 empty list: replaced")
            << false << 1 << QStringList() << QStringList() << all40;
        // "Mine" is not a seed, so the list is kept and gains no later seeds. The old convertToPDF
        // script is still exchanged, which migration() checks separately.
        QTest::newRow("v1 with an own command: kept")
            << false << 1
            << QStringList{"Resize 1600px", "Mine", "Convert to PDF|old convertToPDF x"}
            << QStringList() << QStringList{"Resize 1600px", "Mine", "Convert to PDF"};
        // "ZIP individual" is a seed name today, but at version 1 it counts as the user's own. The
        // list is therefore kept and not replaced.
        QTest::newRow("v1 Spanish ZIP individual is not a first name")
            << true << 1 << QStringList{"Redimensionar 1600px", "ZIP individual"} << QStringList()
            << QStringList{"Redimensionar 1600px", "ZIP individual"};
        QTest::newRow("v0 no list: seeded")
            << false << 0 << QStringList{"<none>"} << QStringList() << all40;

        const QStringList twenty = [] {
            useLanguage(false);
            return seedNames(1, 20);
        }();
        QStringList expected6 = twenty + seedNames(21, 40);
        expected6.removeAll(QStringLiteral("Watermark"));
        // Seeds 21 to 40 are appended behind the stored twenty, in seed order. A name on the
        // removed list is not added back.
        QTest::newRow("v6 adds later seeds except removed")
            << false << 6 << twenty << QStringList{"Watermark"} << expected6;
        // An empty list at version 3 is not replaced as at version 1. The early seeds stay away,
        // the removed "OCR extract text" does too, and seeds 9 to 40 are added.
        QTest::newRow("v3 empty list gains groups 3 to 6")
            << false << 3 << QStringList() << QStringList{"OCR extract text"} << seedNames(9, 40);
        QStringList spanishPlus = [] {
            useLanguage(true);
            return seedNames(1, 40);
        }();
        useLanguage(false);
        // The stored names are Spanish but the migration runs in English, so a seed whose English
        // name is not in the list is added behind the 40 Spanish ones. The order is that of the
        // seeds.
        spanishPlus += QStringList{"OCR extract text",
                                   "Remove background",
                                   "Summarize (AI)",
                                   "Translate (AI)",
                                   "Merge PDFs",
                                   "Compress JPEG 60%",
                                   "Rotate 90°",
                                   "Paste as file",
                                   "Organize by date",
                                   "Password ZIP",
                                   "Watermark",
                                   "Grayscale",
                                   "Image → icon",
                                   "Contact sheet",
                                   "Transcribe audio",
                                   "Text → audio",
                                   "Organize by type",
                                   "Find duplicates",
                                   "Clean rename",
                                   "Flatten folder",
                                   "Word count",
                                   "Describe image (AI)",
                                   "Rename by content (AI)",
                                   "Proofread (AI)",
                                   "Extract table (AI)",
                                   "Pretty JSON",
                                   "Print",
                                   "Change date"};
        // Indexes 0 to 39 are the Spanish names, 40 and 41 the first two additions. Index 42 thus
        // puts this name between "Remove background" and "Summarize (AI)".
        spanishPlus.insert(42, QStringLiteral("SHA-256 checksum"));
        // The seeds whose names are the same in both languages are not added again.
        QStringList spanishSorted = spanishPlus;
        // The inner lambda switches to Spanish only to collect the stored names and then returns
        // to English. The row's own language flag is false, so the migration sees the Spanish list
        // under an English interface.
        QTest::newRow("Spanish list migrated under English") << false << 5 << [] {
            useLanguage(true);
            QStringList n = seedNames(1, 40);
            useLanguage(false);
            return n;
        }() << QStringList() << spanishSorted;
    }
    void migration()
    {
        QFETCH(bool, spanish);
        QFETCH(int, version);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, expected);
        useLanguage(spanish);
        QList<CustomCommand> list;
        for (const QString &entry : stored) {
            // "Convert to PDF|old convertToPDF x" splits into a name and a script. An entry
            // without "|" has no second part, and value() then supplies "true".
            const QStringList parts = entry.split(QLatin1Char('|'));
            list.append(command(parts[0], parts.value(1, QStringLiteral("true"))));
        }
        if (stored != QStringList{"<none>"})
            storeRaw(list, version);
        else
            UserDefaults::standard().setValue(QStringLiteral("commandsSeedVersion"), version);
        UserDefaults::standard().setValue(QStringLiteral("removedSeedCommands"), removed);
        const QList<CustomCommand> after = CommandStore::commands();
        QCOMPARE(names(after), expected);
        QCOMPARE(*UserDefaults::standard().integerValue(QStringLiteral("commandsSeedVersion")), 9);
        // Applies only to rows that stored an old convertToPDF script: the command named like seed
        // 3 must now carry that seed's current script.
        for (const CustomCommand &c : after) {
            if (c.name == SeedCommands::name(3) && stored.join(' ').contains("convertToPDF"))
                QCOMPARE(c.script, SeedCommands::script(3));
        }
    }

    // Covers the step from version 8: outdated seed scripts are replaced, and the two retired
    // translation commands give way to "Translate (AI)" unless the user had removed it.
    void v8RepairsScriptsAndRetiresTranslations()
    {
        useLanguage(false);
        QList<CustomCommand> list = SeedCommands::fullList();
        list.removeIf(
            [](const CustomCommand &c) { return c.name == QStringLiteral("Translate (AI)"); });
        // Word count is seed 32 and normally at index 31. Taking out "Translate (AI)", seed 12,
        // moves it to index 30, and the name check guards that index.
        CustomCommand wc = list[30];
        QCOMPARE(wc.name, QStringLiteral("Word count"));
        list[30].script = QStringLiteral("wc -w \"$@\"");
        // A colour other than the one seeded shows that the repair changes the script and leaves
        // the user's colour alone.
        list[30].color = QStringLiteral("pink");
        // The id is remembered because removing and adding commands may shift positions during the
        // migration.
        const QUuid wcId = list[30].id;
        list.append(command(QStringLiteral("Print"), QStringLiteral("lpr x"))); // the user's own
        list.append(command(QStringLiteral("Translate → EN (AI)")));
        list.append(command(QStringLiteral("Translate → ES (AI)")));
        storeRaw(list, 8);
        // With this name on the removed list, dropping the two retired commands must not bring in
        // their replacement.
        UserDefaults::standard().setValue(QStringLiteral("removedSeedCommands"),
                                          QStringList{"Translate (AI)"});
        const QList<CustomCommand> after = CommandStore::commands();
        QVERIFY(!names(after).contains(QStringLiteral("Translate → EN (AI)")));
        QVERIFY(!names(after).contains(QStringLiteral("Translate → ES (AI)")));
        QVERIFY(!names(after).contains(QStringLiteral("Translate (AI)")));
        for (const CustomCommand &c : after) {
            if (c.id == wcId) {
                QCOMPARE(c.script, SeedCommands::script(32));
                QCOMPARE(*c.color, QStringLiteral("pink"));
            }
            // Checks each command named "Print" that is left, so the one appended with "lpr x"
            // cannot keep that script.
            if (c.name == QStringLiteral("Print"))
                QCOMPARE(c.script, SeedCommands::script(39));
        }

        // Without the removal, the list that had a retired command holds "Translate (AI)".
        clearCommandSettings();
        list = {command(QStringLiteral("Translate → EN (AI)")), command(QStringLiteral("Mine"))};
        storeRaw(list, 8);
        // Marks seeds 8 to 40 as removed, apart from "Translate (AI)". Otherwise the migration
        // could add others and the exact comparison below would not isolate this one.
        QStringList others = seedNames(8, 40); // nothing else comes back
        others.removeAll(QStringLiteral("Translate (AI)"));
        UserDefaults::standard().setValue(QStringLiteral("removedSeedCommands"), others);
        const QList<CustomCommand> back = CommandStore::commands();
        // The retired command goes, "Mine" moves to the front, and the replacement is appended at
        // the end with the colour and script of seed 12.
        QCOMPARE(names(back), (QStringList{"Mine", "Translate (AI)"}));
        QCOMPARE(*back[1].color, QStringLiteral("purple"));
        QCOMPARE(back[1].script, SeedCommands::script(12));
    }

    // Version 12 is higher than the 9 this code writes. The read must neither lower the number nor
    // seed over the data, even though the list cannot be decoded.
    void currentVersionTouchesNothing()
    {
        UserDefaults::standard().setValue(QStringLiteral("commandsSeedVersion"), 12);
        UserDefaults::standard().setValue(QStringLiteral("customCommands"), QByteArray("garbage"));
        QVERIFY(CommandStore::commands().isEmpty());
        QCOMPARE(*UserDefaults::standard().dataValue(QStringLiteral("customCommands")),
                 QByteArray("garbage"));
        QCOMPARE(*UserDefaults::standard().integerValue(QStringLiteral("commandsSeedVersion")), 12);
    }

    // Display translates a stored seed name into the current interface language. Names that match
    // no seed, including the former name and the user's own, are shown as they are.
    void seedNamesDisplay_data()
    {
        QTest::addColumn<bool>("spanish");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en→es") << true << "Zip each"
                               << "ZIP individual";
        QTest::newRow("es→en") << false << "ZIP individual"
                               << "Zip each";
        QTest::newRow("checksum es") << true << "SHA-256 checksum"
                                     << "SHA-256 checksum";
        QTest::newRow("checksum en") << false << "SHA-256 checksum"
                                     << "SHA-256 checksum";
        QTest::newRow("former name") << false << "Comprimir cada uno"
                                     << "Comprimir cada uno";
        QTest::newRow("own name") << true << "Backup"
                                  << "Backup";
        // Here the accent is a separate character, U+0301 after "a". The name must still match the
        // seed spelled with a single accented letter.
        QTest::newRow("decomposed accent")
            << false << QString::fromUtf8("Nota ra\u0301pida") << "Quick note";
    }
    void seedNamesDisplay()
    {
        QFETCH(bool, spanish);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        useLanguage(spanish);
        QCOMPARE(SeedNames::display(stored), shown);
    }

private:
    // Has to stay above m_alerts: members are initialised in order of declaration, and the
    // reference below binds to this object's list.
    ScriptedAlerts m_presenter;
    QList<AlertRequest> &m_alerts = m_presenter.requests;
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output is included below, after
// the full class definition.
TX_TEST_MAIN_GUI(CommandStoreTest)
#include "tst_commandstore.moc"
