// Small whole-file writes of SFTPClient. Uploads are in sftpupload.cpp, downloads in
// sftpdownload.cpp.
#include "sftp/sftpclient.h"

#include "sftp/sftpmessages.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Closes the handle on the early returns of a failed write; a null handle is skipped.
struct WrittenFile {
    sftp_file file;
    ~WrittenFile()
    {
        if (file)
            sftp_close(file);
    }
};

} // namespace

Status SFTPClient::writeFile(const QByteArray &path, const QByteArray &bytes)
{
    if (!m_sftp)
        return fail(ErrorKind::other, SFTPMessages::notConnected());
    // Opening already empties an existing file, so a later failure leaves it partly written. Empty
    // input skips the loop and leaves an empty file.
    WrittenFile file{sftp_open(m_sftp, path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    if (!file.file)
        return sftpFailure(path);
    for (qsizetype done = 0; done < bytes.size();) {
        const qsizetype n = std::min<qsizetype>(bytes.size() - done, chunkSize);
        if (sftp_write(file.file, bytes.constData() + done, n) != n)
            return sftpFailure(path);
        done += n;
    }
    // Closed by hand because the destructor would drop the result; the handle is then nulled so it
    // is not closed twice.
    const int closed = sftp_close(file.file);
    file.file = nullptr;
    if (closed != SSH_OK)
        return sftpFailure(path);
    return {};
}
