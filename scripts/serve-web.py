#!/usr/bin/env python3
"""Serves a folder of static files on the loopback interface, answering each
request with the file's precompressed twin (NAME.br or NAME.gz beside it)
when the browser accepts that encoding, so the page goes over the wire
compressed without the server compressing anything itself.

    python3 scripts/serve-web.py [--port N] [--bind ADDRESS] FOLDER

Every file is sent with the type a browser needs for it: WebAssembly as
application/wasm (streaming compilation asks for it), scripts (the service
worker's among them) as text/javascript, the web app manifest as
application/manifest+json. Nothing outside FOLDER is served."""

import argparse
import functools
import http.server
import os
import sys

TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.wasm': 'application/wasm',
    '.json': 'application/json',
    '.webmanifest': 'application/manifest+json',
    '.svg': 'image/svg+xml',
    '.png': 'image/png',
    '.webp': 'image/webp',
    '.ico': 'image/x-icon',
    '.txt': 'text/plain; charset=utf-8',
    '.dat': 'application/octet-stream',
}

# Best first.
ENCODINGS = (('br', '.br'), ('gzip', '.gz'))


def accepted(header):
    """The content codings an Accept-Encoding header allows (q above 0)."""
    codings = set()
    for part in (header or '').split(','):
        fields = part.strip().split(';')
        name = fields[0].strip().lower()
        quality = 1.0
        for field in fields[1:]:
            key, _, value = field.strip().partition('=')
            if key == 'q':
                try:
                    quality = float(value)
                except ValueError:
                    quality = 0.0
        if name and quality > 0:
            codings.add(name)
    return codings


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES)

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            # Folders as the plain server has them: a redirect to the
            # slash form, then the folder's index.html.
            if not self.path.split('?', 1)[0].endswith('/'):
                return super().send_head()
            path = os.path.join(path, 'index.html')
        if not os.path.isfile(path):
            return super().send_head()
        codings = accepted(self.headers.get('Accept-Encoding'))
        chosen, body_path = None, path
        for coding, suffix in ENCODINGS:
            if coding in codings and os.path.isfile(path + suffix):
                chosen, body_path = coding, path + suffix
                break
        try:
            body = open(body_path, 'rb')
        except OSError:
            self.send_error(404, 'File not found')
            return None
        try:
            size = os.fstat(body.fileno()).st_size
            self.send_response(200)
            self.send_header('Content-Type', self.guess_type(path))
            self.send_header('Content-Length', str(size))
            if chosen:
                self.send_header('Content-Encoding', chosen)
            self.send_header('Vary', 'Accept-Encoding')
            # A rebuilt page is fetched again; the service worker keeps its
            # own copies for offline use.
            self.send_header('Cache-Control', 'no-cache')
            self.end_headers()
            return body
        except Exception:
            body.close()
            raise


def main():
    parser = argparse.ArgumentParser(description='Serves a folder with its precompressed files.')
    parser.add_argument('--port', type=int, default=8080)
    parser.add_argument('--bind', default='127.0.0.1')
    parser.add_argument('folder')
    options = parser.parse_args()
    if not os.path.isdir(options.folder):
        print(f'serve-web.py: {options.folder}: no such folder', file=sys.stderr)
        return 2
    handler = functools.partial(Handler, directory=os.path.abspath(options.folder))
    server = http.server.ThreadingHTTPServer((options.bind, options.port), handler)
    print(f'Serving {options.folder} on http://{options.bind}:{options.port}/ (Ctrl+C ends)',
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
