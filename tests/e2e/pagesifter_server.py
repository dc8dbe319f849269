"""A small programmable HTTP(S) server on 127.0.0.1 for end-to-end tests.

Routes are registered per test: static bodies, or behaviours that hostile
servers show (never answering, dripping, resetting, redirecting forever).
Every wait is bounded, and stop() releases every held connection.
"""
import os
import socket
import struct
import subprocess
import tempfile
import threading
import time

from loopback import LoopbackServer, QuietHandler, closed_port, use_tls

__all__ = ["Route", "TestServer", "closed_port", "wait_until"]

HOLD_LIMIT = 30.0  # no connection is held longer than this


class Route:
    def __init__(self, body=b"", status=200, content_type="text/html; charset=utf-8", headers=None,
                 behaviour=None, delay=0.0):
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.status = status
        self.content_type = content_type
        self.headers = headers or {}
        self.behaviour = behaviour  # None, "hang", "drip", "stream", "reset", "empty", "redirect-loop"
        self.delay = delay  # seconds before the answer, as the real web's latency


class _Handler(QuietHandler):
    def do_GET(self):
        server = self.server.owner
        path = self.path.split("?", 1)[0]
        with server.lock:
            tried = server.hits.count(path)
            server.hits.append(path)
            server.requests.append((path, dict(self.headers.items())))
        route = server.routes.get(path)
        if isinstance(route, list):  # one route per request, the last one again after them
            route = route[min(tried, len(route) - 1)]
        if route is None:
            return self._send(404, b"no such route", "text/plain")
        start = time.monotonic()
        try:
            self._answer(server, path, route)
        finally:
            with server.lock:
                server.spans.append((path, start, time.monotonic()))

    def _answer(self, server, path, route):
        behaviour = route.behaviour
        if route.delay:
            start = time.monotonic()
            server.released.wait(route.delay)
            server.delayed.append((path, start, time.monotonic()))
        if behaviour == "hang":
            server.released.wait(HOLD_LIMIT)
            return self._close()
        if behaviour == "stream":
            # An event stream that stays open, with a comment now and then.
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Cache-Control", "no-cache")
            self.end_headers()
            end = time.monotonic() + HOLD_LIMIT
            try:
                while time.monotonic() < end and not server.released.wait(0.5):
                    self.wfile.write(b": still here\n\n")
                    self.wfile.flush()
            except OSError:
                pass
            return self._close()
        if behaviour == "reset":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return self._close()
        if behaviour == "empty":
            return self._close()
        if behaviour == "redirect-loop":
            return self._send(302, b"", "text/plain", {"Location": path})
        if behaviour == "drip":
            # Half the body, then hold the connection open.
            self.send_response(route.status)
            self.send_header("Content-Type", route.content_type)
            self.send_header("Content-Length", str(len(route.body) * 2))
            self.end_headers()
            self.wfile.write(route.body)
            self.wfile.flush()
            server.released.wait(HOLD_LIMIT)
            return self._close()
        self._send(route.status, route.body, route.content_type, route.headers)

    def _send(self, status, body, content_type, headers=None):
        try:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            for name, value in (headers or {}).items():
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def _close(self):
        self.close_connection = True
        try:
            self.connection.close()
        except OSError:
            pass


class _Server(LoopbackServer):
    quiet_errors = (Exception,)  # clients that hang up early are part of the tests


class TestServer:
    def __init__(self, tls=False, host="127.0.0.1"):
        self.routes = {}
        self.hits = []
        self.requests = []  # (path, headers) of every request, in order
        self.spans = []  # (path, start, end) of every answer
        self.lock = threading.Lock()
        self.host = host
        self.delayed = []  # (path, start, end) of each answer held back by its route's delay
        self.released = threading.Event()
        self._httpd = _Server((host, 0), _Handler)
        self._httpd.owner = self
        self._certdir = None
        if tls:
            self._certdir = tempfile.mkdtemp(prefix="pagesifter-cert-")
            key, cert = os.path.join(self._certdir, "key.pem"), os.path.join(self._certdir, "cert.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                            "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                           check=True, capture_output=True)
            use_tls(self._httpd, cert, key)
        self.port = self._httpd.server_address[1]
        self.scheme = "https" if tls else "http"
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()

    def url(self, path):
        return f"{self.scheme}://{self.host}:{self.port}{path}"

    def add(self, path, body="", **kwargs):
        self.routes[path] = Route(body, **kwargs)
        return self.url(path)

    def add_sequence(self, path, routes):
        """Answers the n-th request of `path` with routes[n], the last one again after them."""
        self.routes[path] = list(routes)
        return self.url(path)

    def stop(self):
        self.released.set()
        self._httpd.shutdown()
        self._httpd.server_close()
        if self._certdir:
            for name in os.listdir(self._certdir):
                os.unlink(os.path.join(self._certdir, name))
            os.rmdir(self._certdir)


def wait_until(predicate, timeout, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()
