// The executable's directory and process helpers.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Sets installDir to the directory of the running executable, makes it the
// working directory and returns installDir. The arguments are not used. When
// the executable's path cannot be read, installDir stays empty and the working
// directory is not changed; a failed change is reported to the system log.
char* ReadExecutionDir(int argc, char** argv);

// Waits `ms` milliseconds; a signal may end the wait early.
void Sleep(int ms);

// The name of process `pid`: its first argument after the last "/", cut to
// size - 1 characters. 0 on success; a negative value (buffer empty) when the
// process cannot be read.
int ReadProcessNameByPid(char* buffer, size_t size, pid_t pid);

// The id of the first other process named `name` (in the caller's session
// unless anySession is non-zero); 0 when there is none.
pid_t FindProcessByName(const char* name, int anySession);

// The same search for another process with the caller's own name.
pid_t FindFirstProcessBrother(int anySession);

// Sends SIGQUIT to every process found by FindProcessByName's rule; a child of
// the caller that does not end within 18 seconds gets SIGKILL. 0, or 1 when
// the process list cannot be read.
int KillAllProcessesByName(const char* name, int anySession);

// The same for the processes that bear the caller's own name.
int KillAllProcessBrothers(int anySession);

// Writes `length` bytes to `path`, creating it (0666 as limited by the umask)
// or replacing its content. 0 on success, 1 when it cannot be opened, 2 on a
// short write.
int ExtractToFile(const char* path, const void* data, size_t length);
