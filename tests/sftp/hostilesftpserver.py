#!/usr/bin/python3
"""A misbehaving SFTP server on 127.0.0.1 for the client's tests.

Usage: hostilesftpserver.py HOST_KEY_FILE [HOST_KEY_FILE...]
Prints the port it listens on, then serves (and prints a line whenever it starts to
stall) until its standard input closes (so it never
outlives the test that started it). Any user and password log in. The folder "/" holds:

  "..", ".", "", "a/b", "evil<NUL>.txt"   names no file may have (listed only)
  many/      a listing that never ends (16 new names per answer)
  hang/      a listing whose first answer never comes
  stall.bin  a file whose reads never get an answer
  drop.bin   a file whose first read closes the connection
  fine.txt, evil   plain files (content: their own name); "evil" can be removed
"""

import os
import socket
import stat
import sys
import threading
import time

import paramiko
from paramiko import SFTPAttributes, SFTPHandle, SFTPServer, SFTPServerInterface
from paramiko.sftp import SFTP_NO_SUCH_FILE, SFTP_OK, SFTP_PERMISSION_DENIED

ODD_NAMES = ("..", ".", "", "a/b", "evil\0.txt")
FILES = {"fine.txt": b"fine.txt", "evil": b"evil",
         "stall.bin": b"s" * 4096, "drop.bin": b"d" * 4096}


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
        if self.name == "stall.bin":
            print("stalling read", flush=True)
            time.sleep(3600)
        if self.name == "drop.bin":
            self.transport.close()
            return SFTP_PERMISSION_DENIED
        return FILES[self.name][offset:offset + length]

    def stat(self):
        return attrs(self.name, len(FILES[self.name]))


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
        if p == "":
            return ([attrs("many", folder=True), attrs("hang", folder=True)]
                    + [attrs(n, len(b)) for n, b in FILES.items()] + [attrs(n, 1) for n in ODD_NAMES])
        if p == "many":
            return Endless()
        if p == "hang":
            print("stalling listing", flush=True)
            time.sleep(3600)
        return SFTP_NO_SUCH_FILE

    def stat(self, path):
        p = self.clean(path)
        if p in FILES:
            return attrs(p, len(FILES[p]))
        if p in ("", "many", "hang"):
            return attrs(p, folder=True)
        return SFTP_NO_SUCH_FILE

    lstat = stat

    def open(self, path, flags, attr):
        p = self.clean(path)
        if p not in FILES:
            return SFTP_NO_SUCH_FILE
        return Handle(p, self.transport)

    def remove(self, path):
        p = self.clean(path)
        if p not in FILES:
            return SFTP_NO_SUCH_FILE
        del FILES[p]
        return SFTP_OK


def serve(conn, keys):
    t = paramiko.Transport(conn)
    for k in keys:
        t.add_server_key(k)

    class BoundFiles(Files):
        def __init__(self, server, *args, **kwargs):
            super().__init__(server, *args, **kwargs)
            self.transport = t

    t.set_subsystem_handler("sftp", SFTPServer, BoundFiles)
    try:
        t.start_server(server=Server())
    except Exception:
        return


def load_key(path):
    if open(path + ".pub").read().startswith("ssh-rsa"):
        return paramiko.RSAKey.from_private_key_file(path)
    return paramiko.Ed25519Key.from_private_key_file(path)


def main():
    keys = [load_key(p) for p in sys.argv[1:]]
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
