/* A child process for the inheritance tests on Windows: it holds whatever
   handles it inherited until the event named by its argument is set, or
   for 30 seconds at most. */
#include <windows.h>

int main(int argc, char **argv)
{
    HANDLE done;
    if (argc < 2)
        return 2;
    done = OpenEventA(SYNCHRONIZE, FALSE, argv[1]);
    if (done == NULL)
        return 3;
    return WaitForSingleObject(done, 30000) == WAIT_OBJECT_0 ? 0 : 4;
}
