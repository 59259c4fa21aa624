#pragma once

#include <QString>

// What a settings store asks of its surroundings: telling the user of a problem with its
// file. The default cannot show anything (a command-line tool runs without a window): it
// notes a file moved aside beside the settings file, for the next window start to tell,
// and prints the other problems on standard error. The application and tests override it.
class UserDefaultsHost
{
public:
    struct Problem {
        enum class Kind {
            movedAside, // a damaged file was kept under another name
            notMovedAside, // a damaged file could not be moved: nothing is saved
            notSaved, // a change could not be written or was refused
        };
        Kind kind = Kind::notSaved;
        QString file; // the settings file
        QString aside; // movedAside: the name the damaged file was kept under
        QString message;
        QString details;
    };

    virtual ~UserDefaultsHost();

    // Runs on the thread that met the problem, with no lock of the store held: it may
    // read settings.
    virtual void tell(const Problem &problem);
};
