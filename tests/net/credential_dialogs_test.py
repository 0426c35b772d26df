"""The credential dialogs on screen, attended, between real peers on loopback.

A test program (tests/tools/net_auth_fetch.cpp) fetches with get_url_to_file on a worker thread,
with the wizard's credential prompter over a window of its own, inside a Wine virtual desktop;
the GUI driver answers its dialogs as a user would. A server's 401 and an authenticating proxy's
407 each bring up their dialog, naming the server or proxy, with OK disabled until a user is
typed in; the user and password typed in reach the server as an Authorization header, and open
the proxy, whose credentials the server never sees. Cancel ends the program with code 1 and leaves
no file. Screenshots of both dialogs land in build/test-output/ for people to look at.
"""

import base64
import shutil
import tempfile
import unittest
from pathlib import Path

import peers
import setup_runner
from gui_session import GuiSession

TOOL = setup_runner.BUILD_DIR / "tests" / "tools" / "net_auth_fetch.exe"
USER, PASSWORD, SERVER_NAME, OK, CANCEL = 527, 528, 630, 1, 2
SERVER_CAPTION = "Server Authentication required"
PROXY_CAPTION = "Proxy Authentication required"


def linux_path(windows_path: str) -> Path:
    return Path(windows_path[2:].replace("\\", "/"))


def request_lines(requests: str, server: str):
    """The lines of the peers' request log for the server at the URL `server`."""
    port = server.rsplit(":", 1)[1]
    return [line for line in requests.splitlines() if line.startswith(port + " ")]


class CredentialDialogTest(unittest.TestCase):
    def test_dialog_answers_reach_the_server_and_the_proxy_and_cancel_ends_the_run(self):
        with peers.running_peers() as peer:
            work = Path(tempfile.mkdtemp(prefix="kvx-auth-"))
            server, other = peer["KVX_PEER_HTTP"], peer["KVX_PEER_HTTP_OTHER"]
            proxy, proxied = peer["KVX_PEER_AUTH_PROXY"], peer["KVX_PEER_HTTP_PROXIED"]
            target = {name: work / f"{name}.bin" for name in ("server", "proxied", "cancelled")}
            args = [peers.windows_path(work / "fetch.log"),
                    server + "/auth/served.bin", peers.windows_path(target["server"]),
                    "--proxy", proxy, proxied + "/files/served.bin", peers.windows_path(target["proxied"]),
                    "--direct", other + "/auth2/served.bin", peers.windows_path(target["cancelled"])]
            with GuiSession(args, work, exe=TOOL) as gui:
                answers = ((SERVER_CAPTION, server, peers.USER, peers.PASSWORD, "net-auth-server.png"),
                           (PROXY_CAPTION, proxy, peers.PROXY_USER, peers.PROXY_PASSWORD, "net-auth-proxy.png"))
                for caption, named, user, password, shot in answers:
                    with self.subTest(caption):
                        gui.dialog(caption)
                        self.assertEqual(gui.text(SERVER_NAME), named)
                        self.assertFalse(gui.enabled(OK))
                        gui.set_text(USER, user)
                        gui.set_text(PASSWORD, password)
                        self.assertTrue(gui.enabled(OK))
                        print(f"\nscreenshot: {gui.screenshot(shot, settle=0.5)}")
                        gui.click(OK)
                        gui.dialog_gone()
                # A third server asks too: Cancel ends the program.
                gui.dialog(SERVER_CAPTION)
                self.assertEqual(gui.text(SERVER_NAME), other)
                gui.click(CANCEL)
                self.assertEqual(gui.wait_exit(), 1)

            served = linux_path(peer["KVX_PEER_FILES"]) / "served.bin"
            for name in ("server", "proxied"):
                self.assertEqual(target[name].read_bytes(), served.read_bytes(), name)
            self.assertFalse(target["cancelled"].exists())
            self.assertFalse(Path(str(target["cancelled"]) + ".tmp").exists())

            requests = linux_path(peer["KVX_PEER_REQUESTS"]).read_text()
            basic = "Basic " + base64.b64encode(f"{peers.USER}:{peers.PASSWORD}".encode()).decode()
            # Refused first, then sent again with what was typed in (WinINet may ask once more
            # without credentials on its way to them), and never with anything else.
            seen = [line.split(" ", 1)[1] for line in request_lines(requests, server)]
            self.assertEqual(seen[0], "GET /auth/served.bin auth=-", requests)
            self.assertEqual(seen[-1], f"GET /auth/served.bin auth={basic}", requests)
            self.assertLessEqual(set(seen), {"GET /auth/served.bin auth=-", f"GET /auth/served.bin auth={basic}"})
            # The proxy let the request through; its credentials stayed with it.
            proxied_lines = request_lines(requests, proxied)
            self.assertEqual(len(proxied_lines), 1, requests)
            self.assertTrue(proxied_lines[0].endswith(" auth=-"), proxied_lines)
            # The cancelled server never got the other server's password.
            self.assertTrue(all(line.endswith(" auth=-") for line in request_lines(requests, other)), requests)

        log = (work / "fetch.log").read_bytes().decode("utf-8", errors="replace")
        self.assertIn(f"Server authentication required for {server}", log)
        self.assertIn(f"Proxy authentication required for {proxy}", log)
        self.assertIn(f"fetch {server}/auth/served.bin: 0", log)
        self.assertIn(f"fetch {proxied}/files/served.bin: 0", log)
        self.assertIn("Server authentication cancelled by the user", log)
        self.assertNotIn(peers.PASSWORD, log)
        self.assertNotIn(peers.PROXY_PASSWORD, log)
        # Left behind only when something failed, for a look.
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
