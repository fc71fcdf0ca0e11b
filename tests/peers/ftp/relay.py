"""Shared by the proxy fixtures: a threaded listener and a two-way relay."""
import socket
import threading

TIMEOUT = 30


def say(text):
    print(text, flush=True)


def serve(address, port, handle):
    """Accepts connections for ever, each handled on its own thread."""
    listener = socket.create_server((address, port))
    say("READY %d" % port)
    while True:
        conn, _ = listener.accept()
        conn.settimeout(TIMEOUT)
        threading.Thread(target=guarded, args=(handle, conn), daemon=True).start()


def guarded(handle, conn):
    try:
        handle(conn)
    except Exception as e:  # a broken client ends its own session only
        say("ERROR %r" % e)
    finally:
        conn.close()


def connect_from(bind_address, host, port):
    """An outgoing connection from our own address, which the server sees."""
    out = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    out.settimeout(TIMEOUT)
    out.bind((bind_address, 0))
    out.connect((host, port))
    return out


def pump(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    try:
        dst.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def relay(a, b):
    """Copies both ways until both sides have finished, half-closes kept."""
    t = threading.Thread(target=pump, args=(b, a), daemon=True)
    t.start()
    pump(a, b)
    t.join(TIMEOUT)
