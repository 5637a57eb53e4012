#pragma once

// Makes SIGTERM and SIGINT end the program the way closing the main window does: the event loop
// returns and everything is torn down normally.
void QuitOnTerminationSignals();
