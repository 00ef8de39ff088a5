/* Windows programs the installer's test needs, in one.

   ov_installer_helper.exe hold <file> <ready> <release>
     Holds a file open the way a running host holds a plug-in's module: read access, shared for
     reading only, so no other program can write, rename or delete it meanwhile. The test waits
     for <ready> to exist, and creates <release> to end it. Exit status 0 once released, 1 when
     the file cannot be opened or <ready> cannot be made, 3 when nothing releases it within ten
     minutes.

   ov_installer_helper.exe run <command line>
     Runs a command line as Windows runs an uninstall entry's: given to CreateProcess as it is
     (Wine would quote an argument that has spaces), and exits with the program's exit code. */

#include <windows.h>

#include <stdio.h>
#include <string.h>

static int hold (const char* file, const char* readyFile, const char* releaseFile)
{
    HANDLE held = CreateFileA (file, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    if (held == INVALID_HANDLE_VALUE)
    {
        fprintf (stderr, "ov_installer_helper: cannot open %s (error %lu)\n", file, GetLastError());
        return 1;
    }
    HANDLE ready =
        CreateFileA (readyFile, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (ready == INVALID_HANDLE_VALUE)
    {
        fprintf (stderr, "ov_installer_helper: cannot create %s (error %lu)\n", readyFile,
                 GetLastError());
        CloseHandle (held);
        return 1;
    }
    CloseHandle (ready);
    /* A bound, so a test that dies before releasing it leaves no program behind for long. */
    for (int waited = 0; waited < 10 * 60 * 20; ++waited)
    {
        if (GetFileAttributesA (releaseFile) != INVALID_FILE_ATTRIBUTES)
        {
            CloseHandle (held);
            return 0;
        }
        Sleep (50);
    }
    CloseHandle (held);
    return 3;
}

static int run (const char* commandLine)
{
    char line[32768];
    if (strlen (commandLine) >= sizeof (line))
        return 1;
    strcpy (line, commandLine);
    STARTUPINFOA startup;
    memset (&startup, 0, sizeof (startup));
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process;
    if (!CreateProcessA (NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
    {
        fprintf (stderr, "ov_installer_helper: cannot run %s (error %lu)\n", commandLine,
                 GetLastError());
        return 1;
    }
    WaitForSingleObject (process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess (process.hProcess, &status);
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);
    return (int) status;
}

int main (int argc, char** argv)
{
    if (argc == 5 && strcmp (argv[1], "hold") == 0)
        return hold (argv[2], argv[3], argv[4]);
    if (argc == 3 && strcmp (argv[1], "run") == 0)
        return run (argv[2]);
    fprintf (stderr, "usage: ov_installer_helper.exe hold <file> <ready> <release>\n"
                     "       ov_installer_helper.exe run <command line>\n");
    return 2;
}
