# Pty transport, faults, transcript, controller and the sondeck-sim tool.
