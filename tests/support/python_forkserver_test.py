"""A script run through python_forkserver.py behaves as `python3 SCRIPT ARGUMENTS` does: the cases run
each script both ways and compare what the caller sees."""

import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "python_forkserver.py")

# name, script body, arguments, standard input
CASES = [
    ("arguments, folder, environment and input", """
        import os, sys
        print("arguments", sys.argv[1:], "folder", os.getcwd(), "variable", os.environ.get("FORKSERVER_CASE"))
        print("input", sys.stdin.read().upper())
        print("main", __name__, os.path.basename(__file__))
        sys.stderr.write("error stream\\n")
        """, ["one", "two words"], "typed"),
    ("exit status from sys.exit", "import sys\nprint('before')\nsys.exit(7)\n", [], ""),
    ("exit message", "import sys\nsys.exit('a message to the error stream')\n", [], ""),
    ("uncaught exception", "print('partial', flush=True)\nraise ValueError('broken input')\n", [], ""),
    ("sibling module on the script's path", "import forkserver_sibling\nprint(forkserver_sibling.VALUE)\n", [], ""),
    ("worker processes get functions of the script by name", """
        import concurrent.futures, functools
        def scaled(x, k):
            return x * k
        if __name__ == "__main__":
            with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
                print(list(pool.map(functools.partial(scaled, k=3), range(6))))
        """, [], ""),
    ("exit handlers run", "import atexit\natexit.register(lambda: print('at exit'))\nprint('body')\n", [], ""),
]


class ForkServer(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        with open(os.path.join(self.folder.name, "forkserver_sibling.py"), "w") as sibling:
            sibling.write("VALUE = 'from the sibling'\n")

    def tearDown(self):
        self.folder.cleanup()

    def script(self, body):
        path = os.path.join(self.folder.name, "case.py")
        with open(path, "w") as script:
            script.write(textwrap.dedent(body))
        return path

    def run_both(self, path, arguments, given):
        environment = dict(os.environ, FORKSERVER_CASE="set by the caller")
        results = []
        for command in ([sys.executable, path], [sys.executable, SERVER, "run", path]):
            finished = subprocess.run(command + arguments, input=given, capture_output=True, text=True,
                                      cwd=self.folder.name, env=environment, timeout=120)
            results.append((finished.returncode, finished.stdout, finished.stderr))
        return results

    def test_a_script_sees_and_leaves_what_it_would_alone(self):
        for name, body, arguments, given in CASES:
            with self.subTest(name):
                alone, served = self.run_both(self.script(body), arguments, given)
                self.assertEqual(served[0], alone[0])
                self.assertEqual(served[1], alone[1])
                # A traceback names the server's frame as well; its last lines are the script's.
                self.assertEqual(served[2].splitlines()[-2:], alone[2].splitlines()[-2:])

    def test_a_script_killed_by_a_signal_ends_its_command_the_same_way(self):
        path = self.script("import os, signal\nos.kill(os.getpid(), signal.SIGSEGV)\n")
        alone, served = self.run_both(path, [], "")
        self.assertEqual(alone[0], -signal.SIGSEGV)
        self.assertEqual(served[0], alone[0])

    def test_killing_the_command_kills_the_script(self):
        marker = os.path.join(self.folder.name, "pid")
        path = self.script("""
            import os, sys, time
            with open(sys.argv[1], "w") as marker:
                marker.write(str(os.getpid()))
            time.sleep(60)
            """)
        command = subprocess.Popen([sys.executable, SERVER, "run", path, marker])
        deadline = time.monotonic() + 60
        while not (os.path.exists(marker) and os.path.getsize(marker)) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(marker) as written:
            pid = int(written.read())
        command.kill()
        command.wait()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.05)
        else:
            self.fail("the script outlived its command")


if __name__ == "__main__":
    unittest.main()
