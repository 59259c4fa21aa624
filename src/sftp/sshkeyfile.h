#pragma once

#include "platform/result.h"

#include <QString>

#include <memory>
#include <optional>

struct ssh_key_struct;

// Private-key files for public-key login: Ed25519 and RSA keys in OpenSSH format, PEM
// keys converted first on a private copy. Blocking: call on a connection's worker.
namespace SSHKeyFile {

using Key = std::shared_ptr<ssh_key_struct>;

struct Loaded {
    Key key;
    bool ed25519 = false;
    bool convertedFromPEM = false;
};

// True when the text holds the begin line of a PKCS #1 RSA, PKCS #8 or SEC 1 EC key.
bool looksLikePEM(const QString &keyText);

// The key rewritten in OpenSSH format by ssh-keygen on a 0600 copy in a private 0700
// folder that is removed on every path; the passphrase reaches ssh-keygen through an
// askpass helper reading an inherited pipe, never through arguments, environment or a
// file. Nothing when any step fails. The user's key file is never touched.
std::optional<QString> convertPEMToOpenSSH(const QString &keyText, const QString &passphrase);

// Reads the key file (a regular file of at most 1 MiB), converts PEM text, then parses an
// Ed25519 key with the passphrase (none when empty), else an RSA key without one.
// Errors: the read error, or the could-not-read-the-key text.
Result<Loaded> load(const QString &path, const QString &passphrase);

// The same from key text already read.
Result<Loaded> parse(const QString &keyText, const QString &passphrase);
// The key file's text (a regular file of at most 1 MiB), or the read error.
Result<QString> readText(const QString &path);
// Parses OpenSSH-format text only (no conversion).
Result<Loaded> parseOpenSSH(const QString &keyText, const QString &passphrase);

} // namespace SSHKeyFile
