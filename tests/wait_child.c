/* SPDX-License-Identifier: MIT */
/* Child processes for the tests on Windows, started by _spawnl.

   rowfetch_wait_child EVENT
       holds whatever handles it inherited until EVENT is set, or for 30
       seconds at most.
   rowfetch_wait_child pipe-writer PIPE READY TOOK
       creates the byte-mode named pipe PIPE, sets READY, writes a line,
       waits up to 10 seconds for TOOK (the reader took the line), writes
       another and closes the pipe: its end.  Exits 0 only when TOOK came
       in time.

   A process of its own, not a thread: under emulation, threads of one
   process are what fails. */
#include <string.h>
#include <windows.h>

static int write_line(HANDLE pipe, const char *line)
{
    DWORD wrote = 0;
    return WriteFile(pipe, line, (DWORD)strlen(line), &wrote, NULL) && wrote == strlen(line);
}

static int pipe_writer(const char *name, const char *ready_name, const char *took_name)
{
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, ready_name);
    HANDLE took = OpenEventA(SYNCHRONIZE, FALSE, took_name);
    HANDLE pipe;
    int in_time;
    if (ready == NULL || took == NULL)
        return 3;
    pipe = CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, NULL);
    if (pipe == INVALID_HANDLE_VALUE)
        return 5;
    SetEvent(ready);
    in_time = (ConnectNamedPipe(pipe, NULL) || GetLastError() == ERROR_PIPE_CONNECTED) &&
              write_line(pipe, "first\r\n") && WaitForSingleObject(took, 10000) == WAIT_OBJECT_0 &&
              write_line(pipe, "second\n");
    CloseHandle(pipe);
    return in_time ? 0 : 1;
}

int main(int argc, char **argv)
{
    HANDLE done;
    if (argc == 5 && strcmp(argv[1], "pipe-writer") == 0)
        return pipe_writer(argv[2], argv[3], argv[4]);
    if (argc < 2)
        return 2;
    done = OpenEventA(SYNCHRONIZE, FALSE, argv[1]);
    if (done == NULL)
        return 3;
    return WaitForSingleObject(done, 30000) == WAIT_OBJECT_0 ? 0 : 4;
}
