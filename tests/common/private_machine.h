#pragma once

// Gives a test program a network and process table of its own, so that the
// tests that bind the program's fixed ports (9333, 9338, 9383, ...) or count
// processes by the programs' names pass beside a running Orlane or another
// run of the suite. Call first thing in main, while the process has one
// thread: it forks, and only the child (the first process of the new PID
// namespace) returns, with only `lo` (up) in its network. Where the kernel
// allows neither root's nor a user namespace's unshare, it says so on
// standard error and returns with the machine's own network and processes.
// Returns true when the process is isolated.
bool enterPrivateMachine();
