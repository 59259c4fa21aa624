#!/usr/bin/python3
"""A misbehaving SFTP server on 127.0.0.1 for the client's tests.

Usage: hostilesftpserver.py [--uploads FOLDER] HOST_KEY_FILE [HOST_KEY_FILE...]
Prints the port it listens on, then serves (and prints a line whenever it starts to
stall) until its standard input closes (so it never
outlives the test that started it). Any user and password log in. The folder "/" holds:

  "..", ".", "", "a/b", "evil<NUL>.txt"   names no file may have (listed only)
  many/      a listing that never ends (16 new names per answer)
  hang/      a listing whose first answer never comes
  stall.bin  a file whose reads never get an answer
  drop.bin   a file whose first read closes the connection
  fine.txt, evil   plain files (content: their own name); "evil" can be removed
  up/        with --uploads: that real folder, for uploads (see Uploads below)

Reads and listings that test what the client makes of answers (content of the
"counted" files: each 8-byte word holds its own offset, big-endian):
  counted.bin  1 MiB + 777 B, read as asked
  short.bin    5 MiB + 777 B (more than a download asks for at once), and no read
               answers with more than 10,000 bytes
  shrunk.bin   the same, but its size is given as twice its length
  nosize.bin   the same, but its size is given as 0 (as for files the kernel makes up)
  toolong.bin  a file whose reads answer with one byte more than asked for
  padded.bin   a file whose read answers carry bytes after their data
  slow.bin     6,000 B whose read answers arrive at about 2 KB/s
  paced.bin    36,000 B whose read answers arrive at about 9 KB/s
  trickle.bin  4,096 B whose reads are answered with one byte, the answer sent one byte
               every 0.5 s
  drip.bin     4,096 B whose reads are answered with one byte, each answer whole 0.5 s
               after the one before
  nocode.bin   a file whose reads answer with a STATUS without its code
  nocode/      a folder whose READDIR answers with a STATUS without its code, and whose
               new files answer every write so
  broken/      a folder whose READDIR answers with a NAME that lacks its entries (the
               only one of these folders listed in "/")
  oversized/   a folder whose READDIR answer announces 5 MiB
  empty/       a folder whose READDIR answers with no entries, for ever
  ignored/     a folder whose READDIR answer never comes, while SSH_MSG_IGNORE arrives
               twice a second
  trickle/     a folder whose READDIR answers arrive one byte every 0.5 s
The user "limited" is offered limits@openssh.com with reads of at most 10,000 bytes,
and any longer read is refused.
"""

import os
import socket
import stat
import struct
import sys
import threading
import time

import paramiko
from paramiko import SFTPAttributes, SFTPHandle, SFTPServer, SFTPServerInterface
from paramiko.message import Message
from paramiko.sftp import (CMD_DATA, CMD_EXTENDED, CMD_EXTENDED_REPLY, CMD_FSETSTAT, CMD_INIT,
                           CMD_NAME, CMD_READ, CMD_READDIR, CMD_STATUS, CMD_VERSION, CMD_WRITE,
                           SFTP_FAILURE, SFTP_NO_SUCH_FILE, SFTP_OK, SFTP_PERMISSION_DENIED)

ODD_NAMES = ("..", ".", "", "a/b", "evil\0.txt")
FILES = {"fine.txt": b"fine.txt", "evil": b"evil",
         "stall.bin": b"s" * 4096, "drop.bin": b"d" * 4096}


def counted(n):
    return b"".join(struct.pack(">Q", i) for i in range(0, n, 8))[:n]


COUNTED = counted(1024 * 1024 + 777)
LONG_COUNTED = counted(5 * 1024 * 1024 + 777)
SLOW = counted(6000)
READ_FILES = {"counted.bin": COUNTED, "short.bin": LONG_COUNTED, "shrunk.bin": COUNTED,
              "nosize.bin": COUNTED, "toolong.bin": COUNTED, "nocode.bin": COUNTED,
              "padded.bin": COUNTED, "slow.bin": SLOW, "paced.bin": counted(36000), "trickle.bin": counted(4096),
              "drip.bin": counted(4096)}
READ_FOLDERS = ("nocode", "broken", "oversized", "empty", "ignored", "trickle")
SHORT_READ = 10000
LIMITED_READ = 10000
NO_CODE = 1 << 31  # a status code that stands for "send the status without its code"


def attrs(name, size=0, folder=False):
    a = SFTPAttributes()
    a.filename = name
    a.st_size = size
    a.st_mode = (stat.S_IFDIR | 0o755) if folder else (stat.S_IFREG | 0o644)
    a.st_uid = a.st_gid = 0
    a.st_atime = a.st_mtime = 0
    return a


class Endless(list):
    """A folder list that never runs out: paramiko takes it 16 names at a time."""

    def __init__(self, start=0):
        super().__init__()
        self.start = start

    def __getitem__(self, s):
        if s.start:
            return Endless(self.start + s.start)
        return [attrs("n%09d" % (self.start + i), 1) for i in range(s.stop)]

    def __len__(self):
        return 1 << 30


class Handle(SFTPHandle):
    def __init__(self, name, transport):
        super().__init__()
        self.name = name
        self.transport = transport

    def read(self, offset, length):
        if self.name in READ_FILES:
            return read_case(self, offset, length)
        if self.name == "stall.bin":
            print("stalling read", flush=True)
            time.sleep(3600)
        if self.name == "drop.bin":
            self.transport.close()
            return SFTP_PERMISSION_DENIED
        return FILES[self.name][offset:offset + length]

    def stat(self):
        if self.name in READ_FILES:
            return attrs(self.name, {"shrunk.bin": 2 * len(COUNTED),
                                     "nosize.bin": 0}.get(self.name, len(READ_FILES[self.name])))
        return attrs(self.name, len(FILES.get(self.name, b"")))

    def write(self, offset, data):
        return NO_CODE if self.name.startswith("nocode/") else SFTP_PERMISSION_DENIED


class Server(paramiko.ServerInterface):
    def check_auth_password(self, username, password):
        return paramiko.AUTH_SUCCESSFUL

    def get_allowed_auths(self, username):
        return "password"

    def check_channel_request(self, kind, chanid):
        return paramiko.OPEN_SUCCEEDED if kind == "session" else paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED


class Files(SFTPServerInterface):
    def __init__(self, server, *args, **kwargs):
        super().__init__(server, *args, **kwargs)
        self.transport = None

    @staticmethod
    def clean(path):
        return path.strip("/").removeprefix("./") if path not in (".", "/") else ""

    def canonicalize(self, path):
        return "/" + self.clean(path)

    def list_folder(self, path):
        p = self.clean(path)
        if Uploads.owns(p):
            return Uploads.list_folder(p)
        if p == "":
            return ([attrs("many", folder=True), attrs("hang", folder=True),
                     attrs("broken", folder=True)]
                    + [attrs(n, len(b)) for n, b in FILES.items()] + [attrs(n, 1) for n in ODD_NAMES])
        if p in READ_FOLDERS:
            return CaseFolder(p)
        if p == "many":
            return Endless()
        if p == "hang":
            print("stalling listing", flush=True)
            time.sleep(3600)
        return SFTP_NO_SUCH_FILE

    def stat(self, path):
        p = self.clean(path)
        if Uploads.owns(p):
            return Uploads.stat(p, follow=True)
        if p in FILES:
            return attrs(p, len(FILES[p]))
        if p in READ_FILES:
            return attrs(p, len(READ_FILES[p]))
        if p in ("", "many", "hang") + READ_FOLDERS:
            return attrs(p, folder=True)
        return SFTP_NO_SUCH_FILE

    def lstat(self, path):
        p = self.clean(path)
        if Uploads.owns(p):
            return Uploads.stat(p, follow=False)
        return self.stat(path)

    def rename(self, old, new):
        if self.clean(old).startswith("nocode/"):
            return SFTP_OK
        return Uploads.rename(self.clean(old), self.clean(new))

    def open(self, path, flags, attr):
        p = self.clean(path)
        if Uploads.owns(p):
            return Uploads.open(p, flags, attr)
        if p not in FILES and p not in READ_FILES and not p.startswith("nocode/"):
            return SFTP_NO_SUCH_FILE
        return Handle(p, self.transport)

    def remove(self, path):
        p = self.clean(path)
        if Uploads.owns(p):
            return Uploads.remove(p)
        if p.startswith("nocode/"):
            return SFTP_OK
        if p not in FILES:
            return SFTP_NO_SUCH_FILE
        del FILES[p]
        return SFTP_OK


# Uploads. With --uploads FOLDER, "up/" is that real folder; the first folder below it
# names how the server misbehaves for the files in it (their temporaries included):
#   plain/         nothing odd
#   copystall/     a copy-data waits 3 s ("stalling copy"), then copies ("copy done")
#   copyhang/      a copy-data never gets an answer ("stalling copy")
#   copydrop/      a copy-data closes the connection after 1 s ("stalling copy"), then
#                  copies and carries out the requests already received ("copy done")
#   copyfail/      a copy-data copies half, then fails: "No space left on device"
#   copyfailfull/  as copyfail, and every later write there fails the same way
#   wrongid/       a copy-data copies, and its answer carries another request's id
#   writestall/    the third write to a file there never gets an answer ("stalling write")
#   writeignored/  as writestall, with SSH_MSG_IGNORE twice a second meanwhile
#   commithang/    a size change (the first request of a commit) never gets an answer,
#                  nor anything after it ("stalling commit")
#   behind/        times are given two days behind the real ones (a server whose clock
#                  is behind); each listing of the folder is said ("listed up/behind")
# A session logged in as user "nocopy" is not offered copy-data; one of user "uploader"
# starts in "up/" (its "." is that folder).
class UploadHandle(SFTPHandle):
    def __init__(self, path, fd):
        super().__init__()
        self.path = path
        self.fd = fd
        self.writes = 0

    def read(self, offset, length):
        return os.pread(self.fd, length, offset)

    def write(self, offset, data):
        os.pwrite(self.fd, data, offset)
        return SFTP_OK

    def stat(self):
        return Uploads.attributes(os.fstat(self.fd), self.path)

    def chattr(self, attr):
        if attr._flags & attr.FLAG_SIZE:
            os.ftruncate(self.fd, attr.st_size)
        return SFTP_OK

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1


class Uploads:
    root = None
    full = False

    @staticmethod
    def owns(p):
        return Uploads.root is not None and (p == "up" or p.startswith("up/"))

    @staticmethod
    def real(p):
        return os.path.join(Uploads.root, p[3:])

    @staticmethod
    def mode(p):
        parts = p.split("/")
        return parts[1] if len(parts) > 2 else ""

    @staticmethod
    def attributes(st, p):
        a = SFTPAttributes.from_stat(st)
        a.filename = os.path.basename(p)
        if Uploads.mode(p) == "behind":
            a.st_mtime -= 2 * 24 * 60 * 60
            a.st_atime -= 2 * 24 * 60 * 60
        return a

    @staticmethod
    def stat(p, follow):
        try:
            st = os.stat(Uploads.real(p)) if follow else os.lstat(Uploads.real(p))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return Uploads.attributes(st, p)

    @staticmethod
    def list_folder(p):
        if Uploads.mode(p + "/x") == "behind":
            print("listed " + p, flush=True)
        try:
            folder = Uploads.real(p)
            return [Uploads.attributes(os.lstat(os.path.join(folder, n)), p + "/" + n)
                    for n in os.listdir(folder)]
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)

    @staticmethod
    def open(p, flags, attr):
        mode = attr.st_mode if attr.st_mode is not None else 0o644
        try:
            fd = os.open(Uploads.real(p), flags, mode & 0o7777)
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return UploadHandle(p, fd)

    @staticmethod
    def remove(p):
        try:
            os.remove(Uploads.real(p))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return SFTP_OK

    @staticmethod
    def rename(old, new):
        if not (Uploads.owns(old) and Uploads.owns(new)):
            return SFTP_PERMISSION_DENIED
        try:
            os.link(Uploads.real(old), Uploads.real(new))
            os.remove(Uploads.real(old))
        except OSError as e:
            return SFTPServer.convert_errno(e.errno)
        return SFTP_OK


class UploaderView:
    """The files as a session of user "uploader" sees them: its "." is "up/"."""

    def __init__(self, files):
        self.files = files

    def __getattr__(self, name):
        return getattr(self.files, name)

    @staticmethod
    def inside(path):
        p = Files.clean(path)
        return "up/" + p if p else "up"

    def list_folder(self, path):
        return self.files.list_folder(self.inside(path))

    def stat(self, path):
        return self.files.stat(self.inside(path))

    def lstat(self, path):
        return self.files.lstat(self.inside(path))

    def open(self, path, flags, attr):
        return self.files.open(self.inside(path), flags, attr)

    def remove(self, path):
        return self.files.remove(self.inside(path))

    def rename(self, old, new):
        return self.files.rename(self.inside(old), self.inside(new))


class UploadSFTPServer(SFTPServer):
    def __init__(self, channel, *args, **kwargs):
        super().__init__(channel, *args, **kwargs)
        if channel.get_transport().get_username() == "uploader":
            self.server = UploaderView(self.server)

    def _send_server_version(self):
        t, data = self._read_packet()
        msg = paramiko.Message()
        msg.add_int(3)
        msg.add_string("check-file")
        msg.add_string("md5,sha1")
        if self.sock.get_transport().get_username() != "nocopy":
            msg.add_string("copy-data")
            msg.add_string("1")
        self._send_packet(paramiko.sftp.CMD_VERSION, msg)
        return 3

    def _process(self, t, request_number, msg):
        start = msg.packet.tell()
        if t == CMD_WRITE:
            handle = self.file_table.get(msg.get_binary())
            msg.packet.seek(start)
            mode = Uploads.mode(handle.path) if isinstance(handle, UploadHandle) else ""
            if Uploads.full and mode == "copyfailfull":
                return self._send_status(request_number, SFTP_FAILURE, "No space left on device")
            if mode in ("writestall", "writeignored"):
                handle.writes += 1
                if handle.writes == 3:
                    print("stalling write", flush=True)
                    transport = self.sock.get_transport()
                    while mode == "writeignored" and transport.is_active():
                        transport.send_ignore(16)
                        time.sleep(0.5)
                    time.sleep(3600)
        if t == CMD_FSETSTAT:
            handle = self.file_table.get(msg.get_binary())
            msg.packet.seek(start)
            if isinstance(handle, UploadHandle) and Uploads.mode(handle.path) == "commithang":
                print("stalling commit", flush=True)
                time.sleep(3600)
        if t != CMD_EXTENDED:
            return super()._process(t, request_number, msg)
        if msg.get_text() != "copy-data":
            msg.packet.seek(start)
            return super()._process(t, request_number, msg)
        source = self.file_table.get(msg.get_binary())
        offset, length = msg.get_int64(), msg.get_int64()
        target = self.file_table.get(msg.get_binary())
        at = msg.get_int64()
        if not isinstance(source, UploadHandle) or not isinstance(target, UploadHandle):
            return self._send_status(request_number, SFTP_FAILURE, "Invalid handle")
        mode = Uploads.mode(target.path)
        data = os.pread(source.fd, length or max(0, os.fstat(source.fd).st_size - offset), offset)
        if mode in ("copystall", "copyhang", "copydrop"):
            print("stalling copy", flush=True)
            time.sleep({"copystall": 3, "copyhang": 3600, "copydrop": 1}[mode])
        if mode == "copydrop":
            self.sock.get_transport().close()
        if mode in ("copyfail", "copyfailfull"):
            os.pwrite(target.fd, data[:len(data) // 2], at)
            Uploads.full = mode == "copyfailfull"
            return self._send_status(request_number, SFTP_FAILURE, "No space left on device")
        os.pwrite(target.fd, data, at)
        if mode in ("copystall", "copydrop"):
            print("copy done", flush=True)
        if mode == "wrongid":
            request_number += 1000
        self._send_status(request_number, SFTP_OK)


# The cases of reads and listings that need answers paramiko would not send.

class CaseFolder(list):
    """The listing of one of READ_FOLDERS: its READDIR answers are made by readdir_case."""

    def __init__(self, mode):
        super().__init__()
        self.mode = mode


def read_case(handle, offset, length):
    name = handle.name
    user = handle.transport.get_username()
    if user == "limited" and length > LIMITED_READ:
        return SFTP_FAILURE
    if name == "nocode.bin":
        return NO_CODE
    if name == "short.bin":
        return LONG_COUNTED[offset:offset + min(length, SHORT_READ)]
    if name == "shrunk.bin":
        return COUNTED[offset:min(offset + length, len(COUNTED) // 2)]
    if name == "toolong.bin":
        length += 1
    return COUNTED[offset:offset + length]


def send_raw(server, data, pause=0.0, step=1):
    """Sends bytes on the SFTP channel as they are, step bytes at a time when pause is
    given."""
    if not pause:
        server.sock.sendall(data)
        return
    for i in range(0, len(data), step):
        if server.sock.closed or server.sock.send(data[i:i + step]) <= 0:
            return
        time.sleep(pause)


def name_packet(request_number, count, names):
    m = Message()
    m.add_int(request_number)
    m.add_int(count)
    for n in names:
        m.add_string(n)
        m.add_string(n)
        attrs(n, 1)._pack(m)
    body = bytes([CMD_NAME]) + m.asbytes()
    return struct.pack(">I", len(body)) + body


def readdir_case(server, request_number, folder):
    mode = folder.mode
    if mode == "nocode":
        server._send_packet(CMD_STATUS, struct.pack(">I", request_number))
    elif mode == "broken":
        server._send_packet(CMD_NAME, struct.pack(">II", request_number, 5))
    elif mode == "oversized":
        send_raw(server, struct.pack(">IBI", 5 * 1024 * 1024, CMD_NAME, request_number)
                 + b"x" * 64)
    elif mode == "empty":
        send_raw(server, name_packet(request_number, 0, []))
    elif mode == "ignored":
        print("stalling listing with keep-alives", flush=True)
        transport = server.sock.get_transport()
        while transport.is_active() and not server.sock.closed:
            transport.send_ignore(16)
            time.sleep(0.5)
    elif mode == "trickle":
        folder.served = getattr(folder, "served", 0) + 1
        send_raw(server, name_packet(request_number, 1, ["t%d" % folder.served]), 0.5)


class HostileSFTPServer(UploadSFTPServer):
    """The server of the upload cases, with the answers of the cases above."""

    def _send_server_version(self):
        t, data = self._read_packet()
        if t != CMD_INIT:
            raise EOFError()
        user = self.sock.get_transport().get_username()
        m = Message()
        m.add_int(3)
        m.add_string("check-file")
        m.add_string("md5,sha1")
        if user != "nocopy":
            m.add_string("copy-data")
            m.add_string("1")
        if user == "limited":
            m.add_string("limits@openssh.com")
            m.add_string("1")
        self._send_packet(CMD_VERSION, m)
        return 3

    def _send_status(self, request_number, code, desc=None):
        if code == NO_CODE:
            self._send_packet(CMD_STATUS, struct.pack(">I", request_number))
        else:
            super()._send_status(request_number, code, desc)

    def _process(self, t, request_number, msg):
        peek = Message(msg.asbytes())
        peek.get_int()
        if t == CMD_READDIR:
            folder = self.folder_table.get(peek.get_binary())
            files = getattr(folder, "_SFTPHandle__files", None)
            if isinstance(files, CaseFolder):
                readdir_case(self, request_number, files)
                return
        if t == CMD_READ:
            handle = self.file_table.get(peek.get_binary())
            name = getattr(handle, "name", None)
            if name in ("padded.bin", "slow.bin", "paced.bin", "trickle.bin", "drip.bin"):
                offset, length = peek.get_int64(), peek.get_int()
                if name in ("trickle.bin", "drip.bin"):
                    length = min(length, 1)
                data = READ_FILES[name][offset:offset + length]
                if not data:
                    return self._send_status(request_number, paramiko.sftp.SFTP_EOF)
                body = (bytes([CMD_DATA]) + struct.pack(">II", request_number, len(data)) + data
                        + (b"tail" if name == "padded.bin" else b""))
                packet = struct.pack(">I", len(body)) + body
                if name == "trickle.bin":
                    send_raw(self, packet, 0.5)
                elif name == "drip.bin":
                    time.sleep(0.5)
                    send_raw(self, packet)
                elif name == "paced.bin":
                    send_raw(self, packet, 0.05, 450)  # about 9 KB/s
                else:
                    # About 2 KB/s: 100 bytes every 50 ms.
                    send_raw(self, packet, 0.05 if name == "slow.bin" else 0.0, 100)
                return
        if t == CMD_EXTENDED and peek.get_text() == "limits@openssh.com":
            m = Message()
            m.add_int(request_number)
            for limit in (64 * 1024, LIMITED_READ, 32 * 1024, 0):
                m.add_int64(limit)
            self._send_packet(CMD_EXTENDED_REPLY, m)
            return
        super()._process(t, request_number, msg)


def serve(conn, keys):
    t = paramiko.Transport(conn)
    for k in keys:
        t.add_server_key(k)

    class BoundFiles(Files):
        def __init__(self, server, *args, **kwargs):
            super().__init__(server, *args, **kwargs)
            self.transport = t

    t.set_subsystem_handler("sftp", HostileSFTPServer, BoundFiles)
    try:
        t.start_server(server=Server())
    except Exception:
        return


def load_key(path):
    if open(path + ".pub").read().startswith("ssh-rsa"):
        return paramiko.RSAKey.from_private_key_file(path)
    return paramiko.Ed25519Key.from_private_key_file(path)


def main():
    args = sys.argv[1:]
    if args[:1] == ["--uploads"]:
        Uploads.root = args[1]
        args = args[2:]
    keys = [load_key(p) for p in args]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)

    def watch_parent():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, keys), daemon=True).start()


if __name__ == "__main__":
    main()
