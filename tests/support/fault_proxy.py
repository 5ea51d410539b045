#!/usr/bin/env python3
"""A small HTTP proxy of the tests' own, between a client and a server on
127.0.0.1, that breaks chosen replies.

    fault_proxy.py --upstream PORT --port-file FILE --log FILE [--rule 'METHOD N ACTION']...
                   [--tls-certificate PEM --tls-key PEM]

It listens on a free port of 127.0.0.1 (with TLS when given a certificate)
and writes that port to FILE. A rule
applies to the Nth request (1 is the first, * every one) whose method is
METHOD (* any method). Actions:
    cut               forward; send the headers and half the body, close
    cut-chunked       forward; send half the body chunked, close mid-chunk
    stall             read the request, answer nothing (for 60 s at most)
    stall-body        forward; send the headers and half the body, then wait
    status:CODE       answer CODE without forwarding (401 asks for basic auth)
    redirect:URL      answer 307 to URL without forwarding
    huge              answer 207 with an endless chunked body (256 MiB at most)
Every other request is forwarded as it is. The log gets one line a request:
"METHOD PATH auth=yes|no ACTION" (never a credential).
"""
import argparse
import http.client
import http.server
import os
import ssl
import sys
import threading
import time

HOP_HEADERS = {"connection", "keep-alive", "transfer-encoding", "te", "trailer", "upgrade",
               "proxy-connection", "accept-encoding", "content-length"}
STALL_SECONDS = 60
HUGE_LIMIT = 256 << 20


class Rules:
    def __init__(self, texts):
        self.rules = []
        for text in texts:
            method, nth, action = text.split(" ", 2)
            self.rules.append((method.upper(), nth, action))
        self.counts = {}
        self.lock = threading.Lock()

    def action_for(self, method):
        with self.lock:
            self.counts[method] = self.counts.get(method, 0) + 1
            self.counts["*"] = self.counts.get("*", 0) + 1
            for rule_method, nth, action in self.rules:
                if rule_method not in (method, "*"):
                    continue
                if nth == "*" or int(nth) == self.counts[rule_method]:
                    return action
        return "pass"


def make_handler(upstream, rules, log):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def __getattr__(self, name):
            if name.startswith("do_"):
                return self.handle_request
            raise AttributeError(name)

        def handle_request(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            action = rules.action_for(self.command)
            with log["lock"]:
                auth = "yes" if self.headers.get("Authorization") else "no"
                log["file"].write("%s %s auth=%s %s\n" % (self.command, self.path, auth, action))
                log["file"].flush()
            if action == "stall":
                time.sleep(STALL_SECONDS)
                self.close_connection = True
                return
            if action.startswith("status:"):
                return self.answer(int(action.split(":", 1)[1]))
            if action.startswith("redirect:"):
                return self.answer(307, location=action.split(":", 1)[1])
            if action == "huge":
                return self.endless()
            status, reason, headers, reply = self.forward(body)
            if action == "pass":
                return self.send(status, reason, headers, reply, len(reply))
            half = reply[: len(reply) // 2]
            if action == "cut":
                self.send(status, reason, headers, half, len(reply))
                self.close_connection = True
            elif action == "cut-chunked":
                self.send_response_only(status, reason)
                self.copy_headers(headers)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                self.wfile.write(b"%x\r\n" % len(reply) + half)
                self.wfile.flush()
                self.close_connection = True
            elif action == "stall-body":
                self.send(status, reason, headers, half, len(reply))
                time.sleep(STALL_SECONDS)
                self.close_connection = True

        def forward(self, body):
            connection = http.client.HTTPConnection("127.0.0.1", upstream, timeout=30)
            headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_HEADERS}
            if body or self.command in ("PUT", "PROPFIND", "REPORT"):
                headers["Content-Length"] = str(len(body))
            connection.request(self.command, self.path, body=body, headers=headers)
            response = connection.getresponse()
            reply = response.read()
            result = (response.status, response.reason, response.getheaders(), reply)
            connection.close()
            return result

        def copy_headers(self, headers):
            for name, value in headers:
                if name.lower() not in HOP_HEADERS:
                    self.send_header(name, value)

        def send(self, status, reason, headers, body, announced):
            self.send_response_only(status, reason)
            self.copy_headers(headers)
            self.send_header("Content-Length", str(announced))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()

        def answer(self, status, location=None):
            body = b"<html><body>%d</body></html>" % status
            self.send_response_only(status)
            if status == 401:
                self.send_header("WWW-Authenticate", 'Basic realm="fault proxy"')
            if location:
                self.send_header("Location", location)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()

        def endless(self):
            self.send_response_only(207, "Multi-Status")
            self.send_header("Content-Type", "application/xml; charset=utf-8")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"<D:response><D:href>/x</D:href><D:status>HTTP/1.1 200 OK</D:status></D:response>" * 800
            self.wfile.write(b"%x\r\n<D:multistatus xmlns:D='DAV:'>\r\n" % len(b"<D:multistatus xmlns:D='DAV:'>"))
            sent = 0
            try:
                while sent < HUGE_LIMIT:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                    sent += len(chunk)
            except OSError:
                pass
            self.close_connection = True

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--upstream", type=int, required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--rule", action="append", default=[])
    parser.add_argument("--tls-certificate")
    parser.add_argument("--tls-key")
    args = parser.parse_args()
    log = {"file": open(args.log, "a"), "lock": threading.Lock()}
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                             make_handler(args.upstream, Rules(args.rule), log))
    server.daemon_threads = True
    if args.tls_certificate:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_certificate, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    temporary = args.port_file + ".new"
    with open(temporary, "w") as out:
        out.write("%d\n" % server.server_address[1])
    os.replace(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
