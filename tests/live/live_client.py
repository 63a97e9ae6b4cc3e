"""What the live tests share: deckhost live started on a free port, and a
client of its HTTP interface."""
import http.client
import json
import re
import subprocess


def start_live(runner, deckhost, *args):
    process = subprocess.Popen([runner, deckhost, "live", "--port", "0", *args],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if not match:
        process.kill()
        raise AssertionError("no address printed: %r %r" % (line, process.stderr.read()))
    return process, int(match.group(1))


class Client:
    def __init__(self, port, headers=None):
        self.port = port
        self.headers = headers or {}

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            connection.request(method, path, body=body,
                               headers=dict(self.headers, **(headers or {})))
            response = connection.getresponse()
            return response.status, response.read().decode("utf-8", "replace")
        finally:
            connection.close()

    def post(self, path, body, headers=None):
        data = body if isinstance(body, str) else json.dumps(body)
        return self.request("POST", path, data, dict({"Content-Type": "application/json"},
                                                        **(headers or {})))

    def action(self, body):
        status, text = self.post("/api/action", body)
        assert status == 200, (body, status, text)
        return json.loads(text)

    def control(self, body):
        status, text = self.post("/api/control", body)
        assert status == 200, (body, status, text)

    def state(self):
        status, text = self.request("GET", "/api/state")
        assert status == 200, text
        return json.loads(text)
