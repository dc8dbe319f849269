"""A generated site for bench/crawl, on 127.0.0.1: pages /p/0.html to
/p/{N-1}.html, page i linking to pages i*F+1 to i*F+F (modulo N), so that a
crawl from /p/0.html has found every page after about N/F of them.

Usage: crawl_site.py PAGES FANOUT PORT_FILE LIFETIME_SECONDS"""
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    pages, fanout, port_file, lifetime = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], float(sys.argv[4])

    class Handler(BaseHTTPRequestHandler):
        def do_GET(self):
            name = self.path.split("?", 1)[0]
            if not (name.startswith("/p/") and name.endswith(".html") and name[3:-5].isdigit()):
                self.send_error(404)
                return
            i = int(name[3:-5])
            links = "".join(f'<a href="{(i * fanout + k) % pages}.html">page {(i * fanout + k) % pages}</a>\n'
                            for k in range(1, fanout + 1))
            body = f"<!doctype html><title>page {i}</title><h1>Page {i}</h1>\n{links}".encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    threading.Timer(lifetime, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
