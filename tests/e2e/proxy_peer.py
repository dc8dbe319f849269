"""A small HTTP forward proxy on 127.0.0.1 for end-to-end tests: it asks for
Basic credentials when it has some, records every request it is sent, and
passes it on to the server the request names."""
import base64
import http.client
import threading
import urllib.parse

from loopback import LoopbackServer, QuietHandler


class _Handler(QuietHandler):
    def do_GET(self):
        proxy = self.server.owner
        with proxy.lock:
            proxy.requests.append((self.path, dict(self.headers.items())))
        if proxy.credentials:
            expected = "Basic " + base64.b64encode(proxy.credentials.encode()).decode()
            if self.headers.get("Proxy-Authorization") != expected:
                with proxy.lock:
                    proxy.challenged += 1
                return self._send(407, b"credentials, please", {"Proxy-Authenticate": 'Basic realm="test proxy"'})
        with proxy.lock:
            proxy.passed.append(self.path)
        target = urllib.parse.urlsplit(self.path)
        connection = http.client.HTTPConnection(target.hostname, target.port or 80, timeout=10)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("proxy-authorization", "proxy-connection")}
        path = target.path + (f"?{target.query}" if target.query else "")
        try:
            connection.request("GET", path or "/", headers=headers)
            answer = connection.getresponse()
            body = answer.read()
            passed = {k: v for k, v in answer.getheaders()
                      if k.lower() not in ("content-length", "transfer-encoding", "connection")}
            self._send(answer.status, body, passed)
        except OSError:
            self._send(502, b"cannot reach the server", {})
        finally:
            connection.close()

    def _send(self, status, body, headers):
        try:
            self.send_response(status)
            for name, value in headers.items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass


class _Server(LoopbackServer):
    quiet_errors = (Exception,)


class ProxyPeer:
    def __init__(self, credentials=None):
        """`credentials`: "user:password" the proxy asks for; None: it asks for none."""
        self.credentials = credentials
        self.requests = []  # (absolute URL, headers) of every request sent to the proxy
        self.passed = []  # the URLs passed on
        self.challenged = 0
        self.lock = threading.Lock()
        self._httpd = _Server(("127.0.0.1", 0), _Handler)
        self._httpd.owner = self
        self.port = self._httpd.server_address[1]
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()

    def stop(self):
        self._httpd.shutdown()
        self._httpd.server_close()
