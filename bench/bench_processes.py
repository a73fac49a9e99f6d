"""The processes a Python benchmark starts, stopped by their own PIDs (never
by name), last first."""
import signal
import subprocess


class Started:
    """Processes this bench started, stopped by their own PIDs, last first."""

    def __init__(self):
        self.processes = []

    def start(self, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.processes.append(p)
        return p

    def stop(self, p, sig=signal.SIGTERM):
        """Asks p to end with sig, kills it after 30 s."""
        if p.poll() is None:
            p.send_signal(sig)
            try:
                p.wait(30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        if p in self.processes:
            self.processes.remove(p)

    def stop_all(self):
        for p in reversed(list(self.processes)):
            self.stop(p)
