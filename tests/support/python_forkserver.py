"""Runs the tests' Python scripts (the reference scripts and the scanner simulator) without paying
Python's and numpy's start-up for each of them.

    python3 python_forkserver.py run SCRIPT [ARGUMENT ...]
    python3 python_forkserver.py stop

runs SCRIPT as `python3 SCRIPT ARGUMENT ...` would: its standard input, output and error, working
folder, environment and exit status are those of this command. A server process, started by the
first such command and shared by every test of the user, has imported numpy, scipy, statsmodels,
pydicom and the other heavy modules once and forks a child for each script, which then starts at
once. The server ends after two idle minutes, or when `stop` asks it to once its scripts have ended
(scripts/test does at its end). A run whose command is killed has its script killed
too. Without a server (it failed to start within half a minute) the script runs in a Python of its
own, as before.

This file is also the server; the client part imports nothing heavy.
"""

import array
import hashlib
import json
import os
import select
import signal
import socket
import struct
import sys
import time

IDLE_SECONDS = 120
START_SECONDS = 30
# Imported by the server, so that a script finds them loaded. What is not installed is left out.
PRELOADED = ("numpy", "scipy.linalg", "scipy.stats", "scipy.ndimage", "scipy.interpolate", "scipy.signal",
             "scipy.spatial.transform", "statsmodels.api", "statsmodels.regression.linear_model", "pydicom",
             "pydicom.dataset", "pydicom.uid", "nibabel", "nibabel.nicom", "PIL.Image", "sklearn.svm",
             "skimage.filters", "concurrent.futures", "gzip", "hashlib", "json", "struct")


def server_address():
    """The socket of the server for this file and this Python: a changed server is a new server."""
    with open(__file__, "rb") as source:
        key = hashlib.sha1(source.read() + sys.executable.encode()).hexdigest()[:16]
    folder = os.path.join(os.environ.get("TMPDIR", "/tmp"), "kestrion-python-%d" % os.getuid())
    if len(folder) > 80:  # a socket's path has room for about 100 bytes
        folder = "/tmp/kestrion-python-%d" % os.getuid()
    os.makedirs(folder, mode=0o700, exist_ok=True)
    return os.path.join(folder, key)


# ---------------------------------------------------------------------------------------------------
# Client


def connect(address):
    client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        client.connect(address + ".sock")
        return client
    except OSError:
        client.close()
        return None


def start_server(address):
    import subprocess
    environment = dict(os.environ)
    # The server's numpy keeps the thread count it was imported with; the scripts are small.
    environment["OPENBLAS_NUM_THREADS"] = "1"
    return subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", address],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True, env=environment, close_fds=True)


def run_alone(script, arguments):
    os.execv(sys.executable, [sys.executable, script] + arguments)


def send_request(client, request):
    body = json.dumps(request).encode()
    descriptors = array.array("i", [0, 1, 2])
    client.sendmsg([struct.pack("!I", len(body)) + body],
                   [(socket.SOL_SOCKET, socket.SCM_RIGHTS, descriptors.tobytes())])


def stop_main():
    client = connect(server_address())
    if client is not None:
        send_request(client, {"stop": True})
        client.recv(1)  # the server closes the connection
    return 0


def client_main(script, arguments):
    address = server_address()
    client = connect(address)
    if client is None:
        server = start_server(address)
        deadline = time.monotonic() + START_SECONDS
        while client is None and time.monotonic() < deadline:
            time.sleep(0.02)
            client = connect(address)
            # A server that ended at once left the address to another one started at the same time,
            # or could not listen: a short while for the other, then the script runs alone.
            if client is None and server.poll() is not None:
                deadline = min(deadline, time.monotonic() + 2)
        if client is None:
            run_alone(script, arguments)
    send_request(client, {"script": os.path.abspath(script), "arguments": arguments, "folder": os.getcwd(),
                          "environment": dict(os.environ)})
    # Ending this command (a test's kill or time-out) closes the connection, which ends the script.
    signal.signal(signal.SIGTERM, lambda *_: os._exit(128 + signal.SIGTERM))
    reply = b""
    while len(reply) < 4:
        part = client.recv(4 - len(reply))
        if not part:
            sys.stderr.write("python_forkserver: the server ended before the script did\n")
            return 1
        reply += part
    status = struct.unpack("!i", reply)[0]
    if status < 0:
        # Killed by a signal: end the same way.
        signal.signal(-status, signal.SIG_DFL)
        os.kill(os.getpid(), -status)
        return 128 - status
    return status


# ---------------------------------------------------------------------------------------------------
# Server


def receive_request(connection):
    """The request and the client's three descriptors, or None when the connection is broken."""
    message, control, _, _ = connection.recvmsg(1 << 20, socket.CMSG_SPACE(3 * array.array("i").itemsize))
    descriptors = array.array("i")
    for level, kind, data in control:
        if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
            descriptors.frombytes(data[:len(data) - len(data) % descriptors.itemsize])
    if len(message) < 4 or len(descriptors) != 3:
        for descriptor in descriptors:
            os.close(descriptor)
        return None
    length = struct.unpack("!I", message[:4])[0]
    body = message[4:]
    while len(body) < length:
        part = connection.recv(length - len(body))
        if not part:
            break
        body += part
    if len(body) != length:
        for descriptor in descriptors:
            os.close(descriptor)
        return None
    return json.loads(body), list(descriptors)


def run_child(request, descriptors):
    """In the forked child: becomes `python3 SCRIPT ARGUMENTS` and never returns."""
    code = 1
    try:
        os.setpgid(0, 0)
        for target, descriptor in enumerate(descriptors):
            os.dup2(descriptor, target)
            os.close(descriptor)
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        signal.signal(signal.SIGCHLD, signal.SIG_DFL)
        os.chdir(request["folder"])
        os.environ.clear()
        os.environ.update(request["environment"])
        script = request["script"]
        sys.argv = [script] + request["arguments"]
        sys.path[0] = os.path.dirname(script)
        # The script's own __main__ module, so that what it hands to worker processes pickles by name.
        import types
        module = types.ModuleType("__main__")
        module.__file__ = script
        module.__builtins__ = __builtins__
        sys.modules["__main__"] = module
        with open(script, "rb") as source:
            code_object = compile(source.read(), script, "exec")
        try:
            exec(code_object, module.__dict__)
            code = 0
        except SystemExit as exit_request:
            if exit_request.code is None:
                code = 0
            elif isinstance(exit_request.code, int):
                code = exit_request.code
            else:
                sys.stderr.write("%s\n" % exit_request.code)
                code = 1
        except BaseException:
            import traceback
            traceback.print_exc()
            code = 1
        import atexit
        atexit._run_exitfuncs()
    finally:
        for stream in (sys.stdout, sys.stderr):
            try:
                stream.flush()
            except Exception:
                pass
        os._exit(code & 0xFF if code >= 0 else 1)


def serve(address):
    import fcntl
    lock = open(address + ".lock", "w")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        return 0  # another server has the address
    try:
        os.unlink(address + ".sock")
    except FileNotFoundError:
        pass
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(address + ".sock")
    listener.listen(64)
    for name in PRELOADED:
        try:
            __import__(name)
        except Exception:
            pass

    # A finished child wakes the loop at once: its client waits for the status.
    wake_read, wake_write = os.pipe()
    os.set_blocking(wake_write, False)
    signal.set_wakeup_fd(wake_write)
    signal.signal(signal.SIGCHLD, lambda *_: None)

    children = {}  # pid -> connection
    stopping = False
    last_activity = time.monotonic()
    while True:
        connections = list(children.values())
        try:
            readable, _, _ = select.select([listener, wake_read] + connections, [], [], 1.0)
        except InterruptedError:
            readable = []
        for source in readable:
            if source == wake_read:
                os.read(wake_read, 4096)
            elif source is listener:
                connection, _ = listener.accept()
                request = receive_request(connection)
                if request is None or request[0].get("stop"):
                    stopping = stopping or request is not None
                    for descriptor in request[1] if request else []:
                        os.close(descriptor)
                    connection.close()
                    continue
                pid = os.fork()
                if pid == 0:
                    # The script and what it starts hold nothing of the server's: not its lock, which
                    # would keep a later server from starting, nor its sockets.
                    lock.close()
                    listener.close()
                    signal.set_wakeup_fd(-1)
                    os.close(wake_read)
                    os.close(wake_write)
                    for other in children.values():
                        other.close()
                    connection.close()
                    run_child(*request)
                for descriptor in request[1]:
                    os.close(descriptor)
                children[pid] = connection
            else:
                # A client that sends more or goes away: its script is ended.
                for pid, connection in list(children.items()):
                    if connection is source:
                        try:
                            os.killpg(pid, signal.SIGKILL)
                        except OSError:
                            pass
        while children:
            try:
                pid, status = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if pid == 0:
                break
            connection = children.pop(pid, None)
            if connection is None:
                continue
            result = os.waitstatus_to_exitcode(status)
            try:
                connection.sendall(struct.pack("!i", result))
            except OSError:
                pass
            connection.close()
        if children:
            last_activity = time.monotonic()
        elif stopping or time.monotonic() - last_activity > IDLE_SECONDS:
            # Leave the address before giving up the lock, so that a client never connects to a
            # socket whose server is gone.
            os.unlink(address + ".sock")
            listener.close()
            return 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "run":
        return client_main(sys.argv[2], sys.argv[3:])
    if len(sys.argv) == 3 and sys.argv[1] == "serve":
        return serve(sys.argv[2])
    if len(sys.argv) == 2 and sys.argv[1] == "stop":
        return stop_main()
    sys.stderr.write("usage: %s run SCRIPT [ARGUMENT ...] | stop\n" % sys.argv[0])
    return 2


if __name__ == "__main__":
    sys.exit(main())
