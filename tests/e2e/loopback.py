"""The pieces every HTTP server on 127.0.0.1 here is built from: the
end-to-end tests' programmable server and proxy, and the benchmarks'
servers, which run as processes of their own for a bounded time and tell
their port through a file.

The benchmarks import this file from tests/e2e by a path computed from
their own location."""
import http.server
import os
import socket
import ssl
import sys
import threading


class QuietHandler(http.server.BaseHTTPRequestHandler):
    """Keeps connections alive, as browsers expect, and logs nothing."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass


class LoopbackServer(http.server.ThreadingHTTPServer):
    """One thread a connection, none of which keeps the process alive."""
    daemon_threads = True
    quiet_errors = ()  # what a handler may raise without a trace on standard error

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], self.quiet_errors):
            super().handle_error(request, client_address)


def use_tls(server, cert, key):
    """Serves over TLS from now on, with the certificate and key in these files."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)


def publish(path, text):
    """Writes `text` to `path` whole: a reader that polls for the file never sees half of it."""
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.rename(tmp, path)


def serve_for_a_while(server, port_file, limit):
    """Writes the server's port to PORT_FILE once it listens, then serves for LIMIT seconds at most."""
    publish(port_file, str(server.server_address[1]))
    # A forgotten server must not outlive the run.
    threading.Timer(limit, server.shutdown).start()
    server.serve_forever()


def closed_port():
    """A loopback port with nothing listening on it."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
